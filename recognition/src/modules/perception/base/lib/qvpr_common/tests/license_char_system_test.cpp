#include "perception/base/lib/qvpr_common/LicenseCharSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CharSystem : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitCharacterSystemDefault(), 1); }
};

std::vector<int> Codes(const PlateLicense& p) {
  std::vector<int> v;
  for (int i = 0; i < p.length; ++i) v.push_back(p.chars[i].code);
  return v;
}

TEST_F(CharSystem, EveryCodeRoundTripsThroughItsText) {
  const std::pair<int, const char*> fixed[] = {
      {-56, "危"}, {-51, "厂内"}, {-50, "场内"}, {-47, "民航"}, {-39, "空"}, {-32, "学"},
      {-31, "新"}, {-1, "京"},    {0, "0"},      {9, "9"},       {10, "A"},  {18, "J"},
      {33, "Z"},   {34, "O"},     {35, "Ü"},     {36, "-"},      {37, "I"}};
  for (const auto& f : fixed) EXPECT_STREQ(qvCharType(f.first).text, f.second);
  std::vector<std::string> seen;
  for (int code = kCharCodeMin; code <= kCharCodeMax; ++code) {
    const _CharacterCode c = qvCharType(code, static_cast<char>(80));
    ASSERT_EQ(c.code, code);
    ASSERT_GT(std::string(c.text).size(), 0u) << code;
    EXPECT_EQ(c.confidence, 80);
    const _CharacterCode back = qvCharType(std::string(c.text));
    EXPECT_EQ(back.code, code) << c.text;
    EXPECT_EQ(back.confidence, kConfidenceNone);
    EXPECT_TRUE(IsEqual(c, c.text));
    for (const auto& s : seen) EXPECT_NE(s, c.text);
    seen.push_back(c.text);
  }
  EXPECT_EQ(seen.size(), 94u);
}

TEST_F(CharSystem, FailedLookups) {
  const _CharacterCode a = qvCharType(38);
  EXPECT_EQ(a.code, kCharCodeUnknown);
  EXPECT_EQ(a.confidence, 0);  // the code form clears the record
  const _CharacterCode b = qvCharType(kCharCodeEmpty, static_cast<char>(50));
  EXPECT_EQ(b.code, kCharCodeUnknown);
  EXPECT_EQ(b.confidence, kConfidenceNone);
  EXPECT_EQ(qvCharType("a").code, kCharCodeUnknown);
  EXPECT_EQ(qvCharType(std::string("京") + "0123456789ABCD").code, kCharCodeUnknown);  // 17 bytes
  EXPECT_EQ(qvCharType("").code, kCharCodeUnknown);
  EXPECT_FALSE(IsEqual(qvCharType(10), "a"));
}

TEST_F(CharSystem, ClassesAndEmptyMarker) {
  struct {
    int code;
    bool province, num, alpha, alnum;
  } const cases[] = {{-32, false, false, false, false}, {-31, true, false, false, false},
                     {-1, true, false, false, false},   {0, false, true, false, true},
                     {9, false, true, false, true},     {10, false, false, true, true},
                     {37, false, false, true, true},    {38, false, false, false, false},
                     {kCharCodeEmpty, false, false, false, false},
                     {kCharCodeUnknown, false, false, false, false}};
  for (const auto& c : cases) {
    _CharacterCode ch;
    ch.code = c.code;
    EXPECT_EQ(IsProvinceHanzi(ch), c.province) << c.code;
    EXPECT_EQ(IsNum(ch), c.num) << c.code;
    EXPECT_EQ(IsAlpha(ch), c.alpha) << c.code;
    EXPECT_EQ(IsAlphaAndNum(ch), c.alnum) << c.code;
  }
  _CharacterCode e = qvCharType(5);
  EXPECT_FALSE(qvIsCharEmpty(e));
  qvCharSetEmpty(e);
  EXPECT_TRUE(qvIsCharEmpty(e));
  EXPECT_STREQ(e.text, "空");
  EXPECT_EQ(e.confidence, kConfidenceNone);
}

TEST_F(CharSystem, LookAlikes) {
  const std::tuple<int, int, float> cases[] = {
      {-1, -1, 1.0f}, {-1, -2, 0.0f}, {38, 38, 1.0f}, {8, 11, 0.625f}, {11, 8, 0.625f},
      {0, 34, 0.0f},  {5, 5, 1.0f},   {0, 13, 0.625f}, {2, 33, 0.625f}, {14, 15, 0.625f},
      {26, 5, 0.625f}, {1, 2, 0.0f},  {0, -1, 0.0f},  {kCharCodeEmpty, 0, 0.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetCharDis(std::get<0>(c), std::get<1>(c)), std::get<2>(c))
        << std::get<0>(c) << "," << std::get<1>(c);
  SetCharDis(nullptr, "A", "4", 0.5f);  // no table: nothing happens
}

TEST_F(CharSystem, PlateFromText) {
  PlateLicense p = qvPlateLicense(std::string("京A12345"));
  EXPECT_EQ(Codes(p), (std::vector<int>{-1, 10, 1, 2, 3, 4, 5}));
  EXPECT_STREQ(p.text, "京A12345");
  EXPECT_EQ(p.confidence, kConfidenceNone);

  p = qvPlateLicense(std::string("粤Bx12"));  // an unknown character keeps its slot
  EXPECT_EQ(Codes(p), (std::vector<int>{-19, 11, kCharCodeUnknown, 1, 2}));
  EXPECT_STREQ(p.text, "粤B12");

  p = qvPlateLicense(std::string("A\xE4\xBA"));  // a cut-off character is not read past the end
  EXPECT_EQ(Codes(p), (std::vector<int>{10, kCharCodeUnknown, kCharCodeUnknown}));

  p = qvPlateLicense(std::string("厂内A1"));  // two-character codes split into their parts
  EXPECT_EQ(Codes(p), (std::vector<int>{-53, -52, 10, 1}));

  p = qvPlateLicense(std::string(20, '7'));
  EXPECT_EQ(p.length, kPlateMaxChars);
}

TEST_F(CharSystem, PlateFromTextWithConfidences) {
  PlateLicense p = qvPlateLicense(std::string("京A12345"), std::vector<float>(9, 0.5f));
  ASSERT_EQ(p.length, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p.chars[i].confidence, 50) << i;
  EXPECT_EQ(p.confidence, 50);
  p = qvPlateLicense(std::string("京A12345"), std::vector<float>(7, 0.9f));
  EXPECT_EQ(p.chars[4].confidence, 90);   // byte 6
  EXPECT_EQ(p.chars[5].confidence, 255);  // byte 7
  EXPECT_EQ(p.chars[6].confidence, 255);
  EXPECT_EQ(p.confidence, 90);
}

TEST_F(CharSystem, PlateFromCodes) {
  std::vector<_CharacterCode> codes(20);
  for (int i = 0; i < 20; ++i) codes[i].code = i % 10, codes[i].confidence = static_cast<uint8_t>(90 - i);
  PlateLicense p = qvPlateLicense(codes.data(), 20);
  EXPECT_EQ(p.length, 16);
  EXPECT_EQ(p.confidence, 75);
  EXPECT_STREQ(p.text, "0123456789012345");
  EXPECT_STREQ(codes[3].text, "3");  // written back

  p = qvPlateLicense(codes.data(), 0);
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(p.confidence, 127);

  std::vector<_CharacterCode> bad(7);
  for (int i = 0; i < 7; ++i) bad[i].code = 1, bad[i].confidence = 200;
  bad[2].code = 99;
  p = qvPlateLicense(bad.data(), 7);
  EXPECT_EQ(p.length, 2);
  EXPECT_EQ(p.confidence, 127);
  EXPECT_EQ(bad[2].code, kCharCodeUnknown);
  EXPECT_EQ(bad[2].confidence, kConfidenceNone);

  bad[2].code = kCharCodeEmpty;  // an empty slot ends the plate as well
  EXPECT_EQ(qvPlateLicense(bad.data(), 7).length, 2);

  // Six-byte characters: the text stops whole before the 64-byte field would overflow.
  std::vector<_CharacterCode> wide(16);
  for (auto& c : wide) c.code = -51;
  p = qvPlateLicense(wide.data(), 16);
  EXPECT_EQ(p.length, 16);
  EXPECT_EQ(std::string(p.text).size(), 60u);
}

TEST(CharSystemLifecycle, EmptiedAndRebuilt) {
  ASSERT_EQ(InitCharacterSystemDefault(), 1);
  EXPECT_EQ(InitCharacterSystemDefault(), 1);
  EXPECT_EQ(qvCharType("A").code, 10);
  UInitCharacterSystemDefault();
  EXPECT_EQ(qvCharType("A").code, kCharCodeUnknown);
  EXPECT_FLOAT_EQ(GetCharDis(8, 11), 0.625f);  // the table stays
  UInitCharacterSystemDefault();
  EXPECT_EQ(InitCharacterSystemDefault(), 1);
  EXPECT_EQ(qvCharType("A").code, 10);
}

}  // namespace
