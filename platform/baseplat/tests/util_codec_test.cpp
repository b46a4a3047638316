// Base64 and GB2312/UTF-8 conversions, checked against RFC vectors and the openssl and iconv
// command-line tools.
#include <gtest/gtest.h>

#include "qves/base64.h"
#include "qves/text_encoding.h"
#include "util_test_support.h"

using qves::Base64;
using testsupport::RandomBytes;
using testsupport::RunTool;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(Base64, Rfc4648VectorsEncodeAndDecodeStrictly) {
  const struct {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},     {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    std::string enc;
    Base64::EncodeFromArray(c.plain, strlen(c.plain), &enc);
    EXPECT_EQ(enc, c.coded);
    std::string dec;
    size_t used = 99;
    EXPECT_TRUE(Base64::DecodeFromArray(c.coded, strlen(c.coded), Base64::DO_STRICT, &dec, &used))
        << c.coded;
    EXPECT_EQ(dec, c.plain);
    EXPECT_EQ(used, strlen(c.coded));
  }
}

TEST(Base64, MatchesOpensslOnBinaryDataOfEveryTailLength) {
  TempDir dir;
  for (size_t len : {1u, 2u, 3u, 256u, 1000u, 4097u}) {
    std::string data = RandomBytes(len, static_cast<unsigned>(len));
    if (len == 256u) {
      for (size_t i = 0; i < 256; ++i) data[i] = static_cast<char>(i);
    }
    const std::string path = dir.file("in.bin");
    WriteFile(path, data);
    int st = -1;
    std::string expected = testsupport::Trim(RunTool({"openssl", "base64", "-A", "-in", path}, &st));
    ASSERT_EQ(st, 0) << "openssl must be installed";
    EXPECT_EQ(Base64::Encode(data), expected) << "length " << len;
    std::string back;
    ASSERT_TRUE(Base64::DecodeFromArray(expected.data(), expected.size(), Base64::DO_STRICT, &back));
    EXPECT_EQ(back, data);
  }
}

TEST(Base64, DecodeOpensslLineWrappedOutputWithWhiteSpaceFlags) {
  TempDir dir;
  const std::string data = RandomBytes(500, 7);
  WriteFile(dir.file("in.bin"), data);
  std::string wrapped = RunTool({"openssl", "base64", "-in", dir.file("in.bin")});
  ASSERT_NE(wrapped.find('\n'), std::string::npos);
  EXPECT_EQ(Base64::Decode(wrapped), data);  // the default flags skip line breaks
  std::string out = "x";
  EXPECT_FALSE(Base64::DecodeFromArray(wrapped.data(), wrapped.size(), Base64::DO_STRICT, &out));
  EXPECT_TRUE(out.empty());
}

TEST(Base64, DecodeFlagTable) {
  const int kStrictNoPad = Base64::DO_PARSE_STRICT | Base64::DO_PAD_ANY | Base64::DO_TERM_BUFFER;
  const int kStrictStopAtChar = Base64::DO_PARSE_STRICT | Base64::DO_PAD_YES | Base64::DO_TERM_CHAR;
  const int kNoPadding = Base64::DO_PARSE_STRICT | Base64::DO_PAD_NO | Base64::DO_TERM_BUFFER;
  const struct {
    const char* text;
    int flags;
    bool ok;
    const char* plain;
    size_t used;  // checked only when ok
  } cases[] = {
      {"Zm8", Base64::DO_STRICT, false, "", 0},       // padding required
      {"Zm8", kStrictNoPad, true, "fo", 3},
      {"Zm8=", kNoPadding, false, "", 0},             // padding refused
      {"Zm8", kNoPadding, true, "fo", 3},
      {"Zm 9v", Base64::DO_STRICT, false, "", 0},     // blank in strict mode
      {"Zm 9v", Base64::DO_WHITE, true, "foo", 5},
      {"Zm9v\r\nYmFy\n", Base64::DO_WHITE, true, "foobar", 11},
      {"Zm9v!YmFy", Base64::DO_WHITE, false, "", 0},  // not white space
      {"Zm9v!YmFy", Base64::DO_LAX, true, "foobar", 9},
      {"Zm9v YmE", Base64::DO_LAX, true, "fooba", 8},  // lax: padding optional
      {"Zg==garbage", Base64::DO_STRICT, false, "", 0},
      {"Zg==garbage", kStrictStopAtChar, true, "f", 4},
      {"Zm9v=", Base64::DO_STRICT, false, "", 0},     // padding after a full group
      {"Zg=", Base64::DO_STRICT, false, "", 0},       // padding cut short
      {"Z", Base64::DO_LAX, false, "", 0},            // one character carries no byte
      {"=", Base64::DO_STRICT, false, "", 0},
      {"Zg==Zg==", Base64::DO_STRICT, false, "", 0},  // data after the padding
      {"", Base64::DO_STRICT, true, "", 0},
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    size_t used = 0;
    const bool ok = Base64::DecodeFromArray(c.text, strlen(c.text), c.flags, &out, &used);
    EXPECT_EQ(ok, c.ok) << "'" << c.text << "' flags " << c.flags;
    if (c.ok) {
      EXPECT_EQ(out, c.plain) << c.text;
      EXPECT_EQ(used, c.used) << c.text;
    } else {
      EXPECT_TRUE(out.empty()) << c.text;
    }
  }
  // The flag values that callers pass as plain numbers.
  EXPECT_EQ(Base64::DO_STRICT, 21);
  EXPECT_EQ(Base64::DO_LAX, 43);
  EXPECT_EQ(Base64::Decode("Zg=", Base64::DO_STRICT), "");
}

TEST(Base64, VectorOutputsAndNullInput) {
  std::vector<uint8_t> v;
  ASSERT_TRUE(Base64::DecodeFromArray("AP8=", 4, Base64::DO_STRICT, &v));
  EXPECT_EQ(v, (std::vector<uint8_t>{0x00, 0xFF}));
  std::string enc = "x";
  Base64::EncodeFromArray(nullptr, 5, &enc);
  EXPECT_EQ(enc, "");
  std::string dec = "x";
  EXPECT_TRUE(Base64::DecodeFromArray(nullptr, 5, Base64::DO_STRICT, &dec));
  EXPECT_EQ(dec, "");
}

// ---- GB2312 / UTF-8 ----

TEST(TextEncoding, ConversionsMatchIconvBothWays) {
  TempDir dir;
  const char* texts[] = {"京A12345", "黄绿色", "中文测试 abc 123", "plain ascii", "粤B1234警"};
  for (const char* t : texts) {
    const std::string utf8 = t;
    WriteFile(dir.file("u.txt"), utf8);
    int st = -1;
    const std::string gb = RunTool({"iconv", "-f", "UTF-8", "-t", "GB2312", dir.file("u.txt")}, &st);
    ASSERT_EQ(st, 0) << t;
    std::string out;
    ASSERT_TRUE(qves::Utf8ToGb2312(out, utf8)) << t;
    EXPECT_EQ(out, gb) << t;
    std::string back;
    ASSERT_TRUE(qves::Gb2312ToUtf8(back, gb)) << t;
    EXPECT_EQ(back, utf8);
    // The buffer forms agree with the string forms.
    char buf[128];
    EXPECT_EQ(qves::RGN_UTF8_To_Gb2312(buf, sizeof(buf), utf8.data(), static_cast<int>(utf8.size())),
              static_cast<int>(gb.size()));
    EXPECT_EQ(std::string(buf), gb);
    EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(buf, sizeof(buf), gb.data(), static_cast<int>(gb.size())),
              static_cast<int>(utf8.size()));
    EXPECT_EQ(std::string(buf), utf8);
  }
  std::string empty = "x";
  EXPECT_TRUE(qves::Gb2312ToUtf8(empty, ""));
  EXPECT_EQ(empty, "");
}

TEST(TextEncoding, InvalidInputFailsWithEmptyOutput) {
  const struct {
    bool from_gb;
    std::string in;
  } cases[] = {
      {true, "\xFF\xFF"},                  // no such GB character
      {true, "\xBE"},                      // first half of a character
      {false, "\xE4\xBA"},                 // UTF-8 cut short
      {false, "\xC0\xAF"},                 // overlong form
      {false, "\xF0\x9F\x98\x80"},         // no GB form (emoji)
  };
  for (const auto& c : cases) {
    std::string out = "stale";
    const bool ok = c.from_gb ? qves::Gb2312ToUtf8(out, c.in) : qves::Utf8ToGb2312(out, c.in);
    EXPECT_FALSE(ok) << testsupport::Hex(c.in);
    EXPECT_TRUE(out.empty()) << testsupport::Hex(c.in);
  }
  char buf[16] = "stale";
  EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(buf, sizeof(buf), "\xFF\xFF", 2), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(buf, 0, "A", 1), -1);
  EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(nullptr, 8, "A", 1), -1);
  EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(buf, sizeof(buf), "A", -1), -1);
}

TEST(TextEncoding, BufferFormsCutAtCharacterBoundaries) {
  std::string gb;
  ASSERT_TRUE(qves::Utf8ToGb2312(gb, "京A京"));
  ASSERT_EQ(gb.size(), 5u);
  const struct {
    int dst_size;
    const char* expect;
  } cases[] = {{9, "京A京"}, {8, "京A京"}, {7, "京A"}, {6, "京A"}, {5, "京A"}, {4, "京"}, {3, ""}, {1, ""}};
  for (const auto& c : cases) {
    char buf[16];
    memset(buf, 'Z', sizeof(buf));
    const int n = qves::RGN_Gb2312_To_UTF8(buf, c.dst_size, gb.data(), static_cast<int>(gb.size()));
    EXPECT_EQ(n, static_cast<int>(strlen(c.expect))) << c.dst_size;
    EXPECT_STREQ(buf, c.expect) << c.dst_size;
    EXPECT_EQ(buf[c.dst_size], 'Z') << "wrote past the buffer of " << c.dst_size;
  }
  // An incomplete character at the end of the input is dropped, the rest converted.
  char buf[32];
  EXPECT_EQ(qves::RGN_Gb2312_To_UTF8(buf, sizeof(buf), gb.data(), 4), 4);
  EXPECT_STREQ(buf, "京A");
  const std::string u = "京A京";
  EXPECT_EQ(qves::RGN_UTF8_To_Gb2312(buf, sizeof(buf), u.data(), 5), 3);
  EXPECT_EQ(std::string(buf), gb.substr(0, 3));
}

TEST(TextEncoding, IsUtf8StringTable) {
  const struct {
    std::string s;
    bool utf8;
  } cases[] = {
      {"", true},
      {"ABC123", true},
      {"京A12345", true},
      {"\xC3\x9C", true},            // U+00DC
      {"\xF0\x9F\x98\x80", true},    // U+1F600
      {"\xBE\xA9", false},           // GB2312 form of the same character
      {"\xE4\xBA", false},           // cut short
      {"abc\xE4", false},
      {"\xC0\xAF", false},           // overlong
      {"\xE0\x80\xAF", false},       // overlong
      {"\xED\xA0\x80", false},       // surrogate
      {"\xF4\x90\x80\x80", false},   // above U+10FFFF
      {"\xFE", false},
      {"\x80", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qves::IsUtf8String(c.s), c.utf8) << testsupport::Hex(c.s);
  }
}

TEST(TextEncoding, GbCodeToUnicodeHighByteFirst) {
  std::string gb;
  ASSERT_TRUE(qves::Utf8ToGb2312(gb, "京"));  // U+4EAC
  unsigned char uni[2] = {0, 0};
  ASSERT_EQ(qves::GBcode_Unicode(uni, reinterpret_cast<const unsigned char*>(gb.data())), 0);
  EXPECT_EQ(uni[0], 0x4E);
  EXPECT_EQ(uni[1], 0xAC);
  const unsigned char ascii[2] = {'A', 'B'};
  EXPECT_EQ(qves::GBcode_Unicode(uni, ascii), -1);
  const unsigned char bad[2] = {0xFF, 0xFF};
  EXPECT_EQ(qves::GBcode_Unicode(uni, bad), -1);
}
