// Plate-text encodings, checked against the iconv tool.
#include <gtest/gtest.h>

#include "dao/ez_encoding.h"
#include "dao_test_support.h"

namespace {

using qvr::EzEncoding;

// Plate texts as UTF-8 source text: province characters, letters, digits and the suffixes.
// (Province characters whose GB2312 bytes also read as valid UTF-8, such as those of Shandong
// and Henan, are taken for UTF-8 by the rule and left out here.)
const char* const kPlates[] = {
    "\xe4\xba\xac" "A12345",              // Beijing
    "\xe7\xb2\xa4" "BD8888",              // Guangdong
    "\xe6\xb2\xaa" "C1234\xe8\xad\xa6",  // Shanghai, police suffix
    "\xe6\x96\xb0" "A0001\xe6\x8c\x82",  // Xinjiang, trailer suffix
    "\xe7\xb2\xa4" "Z1234\xe6\xb8\xaf",  // Guangdong, Hong Kong suffix
    "ABC-123",
};

std::string Iconv(const std::string& from, const std::string& to, const std::string& text) {
  daotest::TempDir dir;
  const std::string in = dir.path() + "/in";
  daotest::WriteFile(in, text);
  std::string out;
  EXPECT_EQ(0, daotest::RunArgv({"iconv", "-f", from, "-t", to, in}, &out)) << from << "->" << to;
  return out;
}

TEST(EzEncoding, AgreesWithIconv) {
  std::string probe;
  if (daotest::RunArgv({"iconv", "--version"}, &probe) != 0) GTEST_SKIP() << "no iconv tool";
  for (const char* plate : kPlates) {
    const std::string utf8 = plate;
    SCOPED_TRACE(utf8);
    const std::string gb = Iconv("UTF-8", "GB2312", utf8);
    ASSERT_FALSE(gb.empty());
    EXPECT_EQ(gb, EzEncoding::getGbkStr(utf8));
    EXPECT_EQ(Iconv("GB2312", "UTF-8", gb), EzEncoding::getUtf8Str(gb));
    // Round trips, and texts already in the wanted form stay as they are.
    EXPECT_EQ(utf8, EzEncoding::getUtf8Str(EzEncoding::getGbkStr(utf8)));
    EXPECT_EQ(utf8, EzEncoding::getUtf8Str(utf8));
    EXPECT_EQ(utf8, EzEncoding::getEncodingStr(gb, 1));
    EXPECT_EQ(gb, EzEncoding::getEncodingStr(utf8, 0));
  }
}

TEST(EzEncoding, TextsThatCannotBeConvertedStayAsTheyAre) {
  // ASCII is UTF-8 and its own GB2312 form.
  EXPECT_EQ("ABC123", EzEncoding::getGbkStr("ABC123"));
  EXPECT_EQ("ABC123", EzEncoding::getUtf8Str("ABC123"));
  EXPECT_EQ("", EzEncoding::getGbkStr(""));
  // UTF-8 with no GB2312 form (an emoji).
  const std::string emoji = "A\xf0\x9f\x98\x80";
  EXPECT_EQ(emoji, EzEncoding::getGbkStr(emoji));
  // Neither UTF-8 nor GB2312.
  const std::string junk = "\xff\xfe\x80";
  EXPECT_EQ(junk, EzEncoding::getUtf8Str(junk));
  EXPECT_EQ(junk, EzEncoding::getGbkStr(junk));
}

}  // namespace
