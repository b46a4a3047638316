// The two ciphers checked against the openssl command-line tool, their edge cases, and the hex
// helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "account_test_support.h"
#include "qves/base64.h"
#include "userauth/user_account.h"

namespace {

using accttest::Hex;
using accttest::RunArgv;
using userauth::FactorySettings;
using userauth::UserAccount;

std::string B64Decode(const std::string& text) {
  std::string out;
  EXPECT_TRUE(qves::Base64::DecodeFromArray(text.data(), text.size(), 21, &out)) << text;
  return out;
}

// openssl enc with a raw key (and IV), no salt and no padding.
std::string OpensslEnc(const std::string& cipher, const std::string& key,
                       const std::string& iv, const std::string& input, bool decrypt = false) {
  std::vector<std::string> args = {"openssl", "enc", "-" + cipher, "-nosalt", "-nopad",
                                   "-K", Hex(key)};
  if (!iv.empty()) {
    args.push_back("-iv");
    args.push_back(Hex(iv));
  }
  if (decrypt) args.push_back("-d");
  std::string out;
  EXPECT_EQ(0, RunArgv(args, input, &out)) << "openssl enc -" << cipher;
  return out;
}

// The AES key of the user-information cipher, made by openssl: the key text's first 16 bytes,
// zero-padded, encrypted under themselves.
std::string OpensslUserInfoKey(const std::string& key_text) {
  std::string k0 = key_text.substr(0, 16);
  k0.resize(16, '\0');
  return OpensslEnc("aes-128-ecb", k0, "", k0);
}

class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string out;
    if (RunArgv({"openssl", "version"}, "", &out) != 0) GTEST_SKIP() << "no openssl tool";
  }
};

TEST_F(CipherTest, UserInfoCipherIsAes128CtrUnderTheDerivedKey) {
  const std::string key_text = "plurn4k9";
  const std::string aes_key = OpensslUserInfoKey(key_text);
  ASSERT_EQ(16u, aes_key.size());
  // Lengths around the block size: empty, partial, exact, several blocks with a remainder.
  for (size_t len : {0u, 1u, 15u, 16u, 17u, 37u, 64u, 127u}) {
    std::string plain;
    for (size_t i = 0; i < len; ++i) plain.push_back(static_cast<char>('!' + (i * 7) % 90));
    std::string b64;
    ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo(plain, key_text, b64));
    const std::string raw = B64Decode(b64);
    ASSERT_EQ(8 + len, raw.size());
    const std::string iv = raw.substr(0, 8) + std::string(8, '\0');
    EXPECT_EQ(raw.substr(8), OpensslEnc("aes-128-ctr", aes_key, iv, plain)) << len;

    std::string back;
    EXPECT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, key_text, back));
    EXPECT_EQ(plain, back);
  }
}

TEST_F(CipherTest, UserInfoTextMadeByOpensslDecryptsAndLogsIn) {
  const std::string key_text = "a-longer-key-text-of-24b";  // only 16 bytes count
  const std::string nonce = "\x01\x02\x03\x04\xfa\xfb\xfc\xfd";
  const std::string plain = "admin:tovek";
  const std::string ct =
      OpensslEnc("aes-128-ctr", OpensslUserInfoKey(key_text), nonce + std::string(8, '\0'), plain);
  std::string b64 = qves::Base64::Encode(nonce + ct);
  std::string back;
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, key_text, back));
  EXPECT_EQ(plain, back);
  // Keys that share their first 16 bytes are the same key.
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, key_text.substr(0, 16), back));
  EXPECT_EQ(plain, back);

  FactorySettings f;
  f.encrypt_key = key_text;
  UserAccount acc(nullptr, f);
  acc.Init();
  EXPECT_EQ(200, acc.CheckAccount(b64));
}

// GB2312 in, UTF-8 under the cipher, GB2312 out. "\xbe\xa9" is the province character of
// Beijing in GB2312, "\xe4\xba\xac" the same character in UTF-8.
TEST_F(CipherTest, Gb2312TextIsEncryptedAsUtf8) {
  const std::string gb = "\xbe\xa9" "A12345:pw";
  std::string b64, out;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo(gb, "k", b64));
  const std::string raw = B64Decode(b64);
  ASSERT_EQ(8u + 3u + 9u, raw.size());
  EXPECT_EQ("\xe4\xba\xac" "A12345:pw",
            OpensslEnc("aes-128-ctr", OpensslUserInfoKey("k"), raw.substr(0, 8) + std::string(8, '\0'),
                       raw.substr(8), true));
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, "k", out));
  EXPECT_EQ(gb, out);
  // Text with no GB2312 form comes back as decrypted (UTF-8).
  const std::string emoji = "\xf0\x9f\x98\x80";
  const std::string ct = OpensslEnc("aes-128-ctr", OpensslUserInfoKey("k"), std::string(16, '\0'), emoji);
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(qves::Base64::Encode(std::string(8, '\0') + ct), "k", out));
  EXPECT_EQ(emoji, out);
}

TEST_F(CipherTest, KeyStringCipherIsAes128EcbUnderTheHmacKey) {
  UserAccount acc(nullptr, FactorySettings());
  const std::string signature = "1700000000-nonce";
  // HMAC-SHA1 of the signature under the encryption key, in Base64; its first 16 characters.
  std::string mac, mac_b64;
  ASSERT_EQ(0, RunArgv({"openssl", "dgst", "-sha1", "-binary", "-hmac", "plurn4k9"}, signature, &mac));
  ASSERT_EQ(20u, mac.size());
  ASSERT_EQ(0, RunArgv({"openssl", "base64", "-A"}, mac, &mac_b64));
  const std::string aes_key = mac_b64.substr(0, 16);

  for (size_t len : {1u, 15u, 16u, 17u, 40u}) {
    std::string plain;
    for (size_t i = 0; i < len; ++i) plain.push_back(static_cast<char>('a' + i % 26));
    std::string padded = plain;
    padded.resize((len + 15) / 16 * 16, '\0');
    std::string out;
    ASSERT_EQ(1, acc.EncryptAesBase64Str(plain, signature, out));
    EXPECT_EQ(OpensslEnc("aes-128-ecb", aes_key, "", padded), B64Decode(out)) << len;

    std::string back = "stale";
    ASSERT_EQ(1, acc.DecryptAesBase64Str(out, signature, back));
    EXPECT_EQ(plain, back);
  }

  // A text made by openssl decrypts here.
  const std::string ct = OpensslEnc("aes-128-ecb", aes_key, "", std::string("from-openssl\0\0\0\0", 16));
  std::string back;
  ASSERT_EQ(1, acc.DecryptAesBase64Str(qves::Base64::Encode(ct), signature, back));
  EXPECT_EQ("from-openssl", back);
}

TEST(UserInfoCipher, NonceIsFreshEachTime) {
  std::set<std::string> nonces, texts;
  for (int i = 0; i < 50; ++i) {
    std::string b64;
    ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("admin:tovek", "plurn4k9", b64));
    texts.insert(b64);
    nonces.insert(B64Decode(b64).substr(0, 8));
  }
  EXPECT_EQ(50u, nonces.size());
  EXPECT_EQ(50u, texts.size());
}

TEST(UserInfoCipher, DecryptEdgeCases) {
  std::string out = "untouched";
  // Too short for a nonce, not Base64, or more than 128 bytes of text: refused.
  EXPECT_EQ(0, UserAccount::DecryptAesB64UserInfo(qves::Base64::Encode("1234567"), "k", out));
  EXPECT_EQ(0, UserAccount::DecryptAesB64UserInfo("@@@@", "k", out));
  EXPECT_EQ(0, UserAccount::DecryptAesB64UserInfo("", "k", out));
  EXPECT_EQ(0, UserAccount::DecryptAesB64UserInfo(qves::Base64::Encode(std::string(137, 'x')), "k", out));
  EXPECT_EQ("untouched", out);
  // A nonce alone is an empty text; 136 bytes is the longest accepted.
  EXPECT_EQ(1, UserAccount::DecryptAesB64UserInfo(qves::Base64::Encode("12345678"), "k", out));
  EXPECT_EQ("", out);
  EXPECT_EQ(1, UserAccount::DecryptAesB64UserInfo(qves::Base64::Encode(std::string(136, 'x')), "k", out));

  // Another key: still 1, but not the plain text.
  std::string b64;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo("admin:tovek", "key-one", b64));
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, "key-two", out));
  EXPECT_NE("admin:tovek", out);
}

TEST(UserInfoCipher, LongTextsAreCutAndBadTextsRefused) {
  // Longer than 127 bytes in UTF-8: cut to 127, never inside a character.
  const std::string longtext(200, 'L');
  std::string b64, out;
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo(longtext, "k", b64));
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, "k", out));
  EXPECT_EQ(longtext.substr(0, 127), out);
  ASSERT_EQ(1, UserAccount::EncryptAesB64UserInfo(std::string(126, 'L') + "\xbe\xa9", "k", b64));
  ASSERT_EQ(1, UserAccount::DecryptAesB64UserInfo(b64, "k", out));
  EXPECT_EQ(std::string(126, 'L'), out);

  // A text that is not GB2312 is refused, not encrypted as garbage.
  EXPECT_EQ(0, UserAccount::EncryptAesB64UserInfo("\xff\xff", "k", b64));
}

TEST(KeyStringCipher, EdgeCases) {
  UserAccount acc(nullptr, FactorySettings());
  std::string out = "kept";
  EXPECT_EQ(1, acc.EncryptAesBase64Str("", "sig", out));
  EXPECT_EQ("kept", out);
  // Each block's text ends at its first zero byte.
  ASSERT_EQ(1, acc.EncryptAesBase64Str(std::string("abc\0def", 7) + std::string(9, 'x') + "tail", "sig", out));
  std::string back;
  ASSERT_EQ(1, acc.DecryptAesBase64Str(out, "sig", back));
  EXPECT_EQ("abctail", back);
  // Another signature gives another key.
  ASSERT_EQ(1, acc.EncryptAesBase64Str("hello", "sig", out));
  ASSERT_EQ(1, acc.DecryptAesBase64Str(out, "other", back));
  EXPECT_NE("hello", back);
  // Not Base64: nothing.
  ASSERT_EQ(1, acc.DecryptAesBase64Str("###", "sig", back));
  EXPECT_EQ("", back);
}

TEST(SplitStrByColon, SplitsAtTheFirstColon) {
  std::string a = "keep", b = "keep";
  EXPECT_EQ(0, UserAccount::SplitStrByColon("nocolon", a, b));
  EXPECT_EQ("keep", a);
  EXPECT_EQ(1, UserAccount::SplitStrByColon("u:p:q", a, b));
  EXPECT_EQ("u", a);
  EXPECT_EQ("p:q", b);
  EXPECT_EQ(1, UserAccount::SplitStrByColon(":", a, b));
  EXPECT_EQ("", a);
  EXPECT_EQ("", b);
}

TEST(Hex, BothWays) {
  const unsigned char bytes[] = {0x00, 0x7f, 0xa5, 0xff, 0x10};
  char text[11];
  char* end = userauth::bin2hex(text, bytes, 5);
  EXPECT_EQ(text + 10, end);
  EXPECT_STREQ("007fa5ff10", text);

  unsigned char out[8] = {0};
  EXPECT_EQ(4, userauth::hex2bin(out, "0aFfC3e1", 8));
  EXPECT_EQ(0x0a, out[0]);
  EXPECT_EQ(0xff, out[1]);
  EXPECT_EQ(0xc3, out[2]);
  EXPECT_EQ(0xe1, out[3]);

  std::memset(out, 0xEE, sizeof(out));
  EXPECT_EQ(0, userauth::hex2bin(out, "0aF", 3));  // odd: nothing
  EXPECT_EQ(0xEE, out[0]);
  EXPECT_EQ(1, userauth::hex2bin(out, "12g456", 6));  // stops at "g4"
  EXPECT_EQ(0x12, out[0]);
  EXPECT_EQ(0xEE, out[1]);
}

}  // namespace
