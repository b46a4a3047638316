// AES-128 blocks, MD5, CRC-32 and HMAC-SHA1 against published vectors and command-line tools.
#include <gtest/gtest.h>

#include "qves/base64.h"
#include "qves/crypto.h"
#include "util_test_support.h"

using testsupport::Hex;
using testsupport::RandomBytes;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::Unhex;
using testsupport::WriteFile;

namespace {

const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Md5(const std::string& data, size_t chunk) {
  md5_state_t st;
  md5_init(&st);
  for (size_t i = 0; i < data.size(); i += chunk) {
    const size_t n = std::min(chunk, data.size() - i);
    md5_append(&st, U8(data) + i, static_cast<int>(n));
  }
  md5_byte_t d[16];
  md5_finish(&st, d);
  return Hex(std::string(reinterpret_cast<char*>(d), 16));
}

}  // namespace

TEST(Aes128Ecb, Fips197Vector) {
  const std::string key = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Unhex("00112233445566778899aabbccddeeff");
  uint8_t out[16], back[16];
  AES128_ECB_encrypt(U8(plain), U8(key), out);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(out), 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");
  AES128_ECB_decrypt(out, U8(key), back);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), plain);
}

TEST(Aes128Ecb, MatchesOpensslOnRandomBlocks) {
  TempDir dir;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const std::string key = RandomBytes(16, seed * 100);
    const std::string block = RandomBytes(16, seed);
    WriteFile(dir.file("p.bin"), block);
    int st = -1;
    const std::string expected = RunTool({"openssl", "enc", "-aes-128-ecb", "-nopad", "-K", Hex(key),
                                      "-in", dir.file("p.bin")},
                                     &st);
    ASSERT_EQ(st, 0);
    uint8_t out[16];
    AES128_ECB_encrypt(U8(block), U8(key), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), expected);
    uint8_t back[16];
    AES128_ECB_decrypt(out, U8(key), back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), block);
  }
}

TEST(Md5, Rfc1321TestSuite) {
  const struct {
    std::string in;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5(c.in, 1000), c.digest) << c.in;
    EXPECT_EQ(Md5(c.in, 3), c.digest) << "in pieces: " << c.in;
  }
}

TEST(Md5, IncrementalDigestMatchesMd5sumAndStateIsReusable) {
  TempDir dir;
  const std::string data = RandomBytes(100003, 5);
  WriteFile(dir.file("d.bin"), data);
  int st = -1;
  const std::string line = RunTool({"md5sum", dir.file("d.bin")}, &st);
  ASSERT_EQ(st, 0);
  const std::string expected = line.substr(0, 32);
  EXPECT_EQ(Md5(data, 4096), expected);
  EXPECT_EQ(Md5(data, 7), expected);

  md5_state_t state;
  md5_init(&state);
  md5_append(&state, U8(data), 10);
  md5_byte_t d[16];
  md5_finish(&state, d);
  md5_init(&state);  // a finished state starts again cleanly
  md5_append(&state, U8(data), static_cast<int>(data.size()));
  md5_finish(&state, d);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(d), 16)), expected);
  md5_finish(&state, d);  // finishing twice is harmless and gives zeros
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(d), 16)), std::string(32, '0'));
}

TEST(Crc32, CheckValueContinuationAndPythonZlib) {
  EXPECT_EQ(qves::MyCrc32::crc32_my(0, std::string("123456789")), 0xCBF43926u);
  EXPECT_EQ(qves::MyCrc32::crc32_my(0, std::string()), 0u);
  const std::string data = RandomBytes(70001, 9);
  const uint32_t whole = qves::MyCrc32::crc32_my(0, data);
  uint32_t part = qves::MyCrc32::crc32_my(0, data.data(), 1234);
  part = qves::MyCrc32::crc32_my(part, data.data() + 1234, data.size() - 1234);
  EXPECT_EQ(part, whole);

  TempDir dir;
  WriteFile(dir.file("c.bin"), data);
  int st = -1;
  const std::string py = RunTool({"/usr/bin/python3", "-c",
                              "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))",
                              dir.file("c.bin")},
                             &st);
  ASSERT_EQ(st, 0);
  EXPECT_EQ(std::to_string(whole), testsupport::Trim(py));
}

TEST(HmacSha1, Rfc2202VectorsAndOpenssl) {
  const struct {
    std::string key, data, hex;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(prime::PrimeGenerator::HmacSha1ToBase64(c.key, c.data, out));
    std::string expected;
    const std::string raw = Unhex(c.hex);
    qves::Base64::EncodeFromArray(raw.data(), raw.size(), &expected);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(out.size(), 28u);
  }
  // A signing text of the kind the cloud daemons build, checked with the openssl tool.
  TempDir dir;
  const std::string text = "GET\n\n\n1700000000\n/bucket/key.jpg";
  WriteFile(dir.file("m.txt"), text);
  int st = -1;
  const std::string mac = RunTool({"openssl", "dgst", "-sha1", "-hmac", "secret-key", "-binary",
                               dir.file("m.txt")},
                              &st);
  ASSERT_EQ(st, 0);
  std::string out;
  ASSERT_TRUE(prime::PrimeGenerator::HmacSha1ToBase64("secret-key", text, out));
  EXPECT_EQ(out, qves::Base64::Encode(mac));
}

TEST(PrimeKey, FixedDerivationFromTheSerial) {
  const std::string sn = "QV2023ABCDEF0001";
  const std::string k1 = prime::PrimeGenerator::GenerateHalvorqPrimeKey(sn.data(), sn.size(), 0);
  EXPECT_EQ(k1.size(), 16u);
  EXPECT_EQ(k1, prime::PrimeGenerator::GenerateHalvorqPrimeKey(sn.data(), sn.size(), 0));
  EXPECT_NE(k1, prime::PrimeGenerator::GenerateHalvorqPrimeKey("QV2023ABCDEF0002", 16, 0));
  TempDir dir;
  WriteFile(dir.file("sn"), sn);
  EXPECT_EQ(k1, RunTool({"sha256sum", dir.file("sn")}).substr(0, 16));
}
