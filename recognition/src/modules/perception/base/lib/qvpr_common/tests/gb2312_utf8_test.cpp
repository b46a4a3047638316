#include "perception/base/lib/qvpr_common/gb2312_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ToUtf8(const std::string& gb, int size = 64) {
  std::string buf(static_cast<size_t>(size), '\x7f');
  const int n = RGN_Gb2312_To_UTF8(reinterpret_cast<unsigned char*>(&buf[0]), size,
                                   reinterpret_cast<const unsigned char*>(gb.data()),
                                   static_cast<int>(gb.size()));
  EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
  return buf.substr(0, static_cast<size_t>(n));
}

std::string ToGb(const std::string& utf8, int size = 64) {
  std::string buf(static_cast<size_t>(size), '\x7f');
  const int n = RGN_UTF8_To_Gb2312(reinterpret_cast<unsigned char*>(&buf[0]), size,
                                   reinterpret_cast<const unsigned char*>(utf8.data()),
                                   static_cast<int>(utf8.size()));
  EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
  return buf.substr(0, static_cast<size_t>(n));
}

struct Case {
  const char* gb;
  const char* utf8;
};

TEST(Gb2312Utf8, PairsConvertBothWays) {
  const Case cases[] = {
      {"\xBE\xA9", "京"},
      {"\xBE\xA9" "A12345", "京A12345"},
      {"plain ascii 0-9", "plain ascii 0-9"},
      {"", ""},
      {"\xA1\xE3", "\xC2\xB0"},  // U+00B0 takes two UTF-8 bytes, not an overlong three
      {"\xA1\xA4", "\xE3\x83\xBB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.gb), c.utf8) << c.utf8;
    EXPECT_EQ(ToGb(c.utf8), c.gb) << c.utf8;
  }
}

TEST(Gb2312Utf8, DoubledAndUnmappedCodePoints) {
  EXPECT_EQ(ToUtf8("\xA1\xAC"), "\xE2\x88\xA5");
  EXPECT_EQ(ToGb("\xE2\x88\xA5"), "\xA1\xAC");  // the first of its two places
  EXPECT_EQ(ToGb("\xE2\x80\x96"), "?");         // U+2016 has no GB2312 form
  EXPECT_EQ(ToUtf8("\xA2\xA1"), "?");           // unassigned position
  EXPECT_EQ(ToGb("\xEF\xBF\xBD"), "?");         // U+FFFD is no character of GB2312
  EXPECT_EQ(ToUtf8("\xAA\xA1" "x\xF8\xFE"), "?x?");  // first bytes without rows
}

// Malformed or foreign input never yields NUL bytes inside the text nor reads past its end.
TEST(Gb2312Utf8, MalformedInputBecomesQuestionMarks) {
  const Case to_gb[] = {
      {"?", "\xE2\x82\xAC"},           // U+20AC, no GB2312 form
      {"?A", "\xC3\x9C" "A"},          // two-byte "Ü" is one character
      {"?", "\x80"},                   // stray continuation byte
      {"A??", "A\xE4\xBA"},            // cut off at the end: one "?" per byte
      {"???", "\xE4\xBA" "\xE4"},
      {"?", "\xF0\x9F\x98\x80"},       // four-byte character
      {"??", "\xC0\xAF"},              // overlong form
  };
  for (const Case& c : to_gb) {
    const std::string got = ToGb(c.utf8);
    EXPECT_EQ(got, c.gb) << c.gb;
    EXPECT_EQ(got.find('\0'), std::string::npos);
  }
  EXPECT_EQ(ToUtf8("A\xBE"), "A?");        // lead byte at the end
  EXPECT_EQ(ToUtf8("\xBE" "A"), "?A");     // trail byte out of range: "A" survives
  std::string out;
  Utf8ToGb2312(out, "京\xE2\x82\xAC");
  EXPECT_EQ(out, "\xBE\xA9?");
}

TEST(Gb2312Utf8, StopsWhereTheNextCharacterDoesNotFit) {
  EXPECT_EQ(ToUtf8("\xBE\xA9\xBE\xA9", 4), "京");
  EXPECT_EQ(ToUtf8("\xBE\xA9", 3), "");
  EXPECT_EQ(ToUtf8("AB", 2), "A");
  EXPECT_EQ(ToGb("京京", 3), "\xBE\xA9");
  EXPECT_EQ(ToGb("京京", 2), "");
  unsigned char one[1] = {0x7f};
  EXPECT_EQ(RGN_Gb2312_To_UTF8(one, 1, reinterpret_cast<const unsigned char*>("A"), 1), 0);
  EXPECT_EQ(one[0], 0);
}

TEST(Gb2312Utf8, StringWrappers) {
  std::string out = "old";
  EXPECT_TRUE(Gb2312ToUtf8(out, "\xBE\xA9" "A1\xD4\xC1"));
  EXPECT_EQ(out, "京A1粤");
  EXPECT_TRUE(Utf8ToGb2312(out, out));
  EXPECT_EQ(out, "\xBE\xA9" "A1\xD4\xC1");
}

TEST(Gb2312Utf8, Utf8Test) {
  const std::pair<const char*, bool> cases[] = {
      {"京A12345", true}, {"", true}, {"\xC3\x9C", false}, {"x\xE4\xBA", false},
      {"\x80", false},   {"\xF0\x9F\x98\x80", true}, {"\xE4" "AB", false}, {"\xFE", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUtf8String(c.first), c.second) << c.first;
}

}  // namespace
