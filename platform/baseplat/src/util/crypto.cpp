#include "qves/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <cstring>

#include "qves/base64.h"

namespace {

void AesBlock(const uint8_t* input, const uint8_t* key, uint8_t* output, bool encrypt) {
  if (input == nullptr || key == nullptr || output == nullptr) return;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return;
  uint8_t out[32];
  int len = 0;
  bool ok = EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
            EVP_CipherUpdate(ctx, out, &len, input, 16) == 1 && len == 16;
  EVP_CIPHER_CTX_free(ctx);
  if (ok) {
    std::memcpy(output, out, 16);
  } else {
    std::memset(output, 0, 16);
  }
}

}  // namespace

void AES128_ECB_encrypt(const uint8_t* input, const uint8_t* key, uint8_t* output) {
  AesBlock(input, key, output, true);
}

void AES128_ECB_decrypt(const uint8_t* input, const uint8_t* key, uint8_t* output) {
  AesBlock(input, key, output, false);
}

void md5_init(md5_state_t* pms) {
  if (pms == nullptr) return;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    ctx = nullptr;
  }
  pms->ctx = ctx;
}

void md5_append(md5_state_t* pms, const md5_byte_t* data, int nbytes) {
  if (pms == nullptr || pms->ctx == nullptr || data == nullptr || nbytes <= 0) return;
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(pms->ctx), data, static_cast<size_t>(nbytes));
}

void md5_finish(md5_state_t* pms, md5_byte_t digest[16]) {
  if (digest != nullptr) std::memset(digest, 0, 16);
  if (pms == nullptr || pms->ctx == nullptr) return;
  EVP_MD_CTX* ctx = static_cast<EVP_MD_CTX*>(pms->ctx);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 16 && digest != nullptr) {
    std::memcpy(digest, md, 16);
  }
  EVP_MD_CTX_free(ctx);
  pms->ctx = nullptr;
}

namespace qves {

uint32_t MyCrc32::crc32_my(uint32_t start, const void* data, size_t len) {
  uLong crc = start;
  const Bytef* p = static_cast<const Bytef*>(data);
  if (p == nullptr) return start;
  // zlib takes 32-bit lengths; feed large inputs in pieces.
  while (len > 0) {
    const uInt n = len > 0x40000000u ? 0x40000000u : static_cast<uInt>(len);
    crc = ::crc32(crc, p, n);
    p += n;
    len -= n;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t MyCrc32::crc32_my(uint32_t start, const std::string& bytes) {
  return crc32_my(start, bytes.data(), bytes.size());
}

}  // namespace qves

namespace prime {

bool PrimeGenerator::HmacSha1ToBase64(const std::string& key, const std::string& data,
                                      std::string& out) {
  out.clear();
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), md, &len) == nullptr) {
    return false;
  }
  qves::Base64::EncodeFromArray(md, len, &out);
  return true;
}

std::string PrimeGenerator::GenerateHalvorqPrimeKey(const char* seed, int len, int /*flags*/) {
  if (seed == nullptr || len < 0) len = 0;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_Digest(seed ? seed : "", static_cast<size_t>(len), md, &md_len, EVP_sha256(), nullptr) != 1) {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned int i = 0; i < 8 && i < md_len; ++i) {
    key.push_back(kHex[md[i] >> 4]);
    key.push_back(kHex[md[i] & 15]);
  }
  return key;
}

}  // namespace prime
