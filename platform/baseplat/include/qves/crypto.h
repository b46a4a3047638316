// Small crypto helpers: one AES-128 block, MD5 (RFC 1321), CRC-32 and HMAC-SHA1 in Base64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One 16-byte block with AES-128 in ECB mode (FIPS 197). `key` is 16 bytes.
void AES128_ECB_encrypt(const uint8_t* input, const uint8_t* key, uint8_t* output);
void AES128_ECB_decrypt(const uint8_t* input, const uint8_t* key, uint8_t* output);

// Incremental MD5. md5_finish writes the 16-byte digest and releases the state; a finished
// state can be started again with md5_init.
typedef unsigned char md5_byte_t;
typedef struct md5_state_s {
  void* ctx;  // digest context owned by the state between md5_init and md5_finish
} md5_state_t;

void md5_init(md5_state_t* pms);
void md5_append(md5_state_t* pms, const md5_byte_t* data, int nbytes);
void md5_finish(md5_state_t* pms, md5_byte_t digest[16]);

namespace qves {

// CRC-32 (IEEE 802.3, as zlib and gzip compute it). Pass 0 as `start` for a new checksum, or a
// previous result to continue it over more bytes.
class MyCrc32 {
 public:
  static uint32_t crc32_my(uint32_t start, const void* data, size_t len);
  static uint32_t crc32_my(uint32_t start, const std::string& bytes);
};

}  // namespace qves

namespace prime {

class PrimeGenerator {
 public:
  // Standard Base64 (28 characters) of HMAC-SHA1(key, data) (RFC 2104). False on failure.
  static bool HmacSha1ToBase64(const std::string& key, const std::string& data, std::string& out);
  // Fixed derivation of a 16-character key text from a seed (the device serial number):
  // the first 16 lower-case hex digits of SHA-256(seed). `flags` is reserved (pass 0).
  static std::string GenerateHalvorqPrimeKey(const char* seed, int len, int flags);
};

}  // namespace prime
