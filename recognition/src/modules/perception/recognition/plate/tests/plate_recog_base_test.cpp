#include "perception/recognition/plate/plate_recog_base.h"

#include <gtest/gtest.h>

namespace {

using qvas::KmrPlateResult;

class PlateConversions : public ::testing::Test {
 protected:
  void SetUp() override { InitCharacterSystemDefault(); }
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8CharLength(text, i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

TEST_F(PlateConversions, CharactersToLicence) {
  PlateLicense lic;
  std::vector<std::string> chars = Split("京A12345678901234Z");  // 17
  ASSERT_TRUE(qvas::CvtPlateLicense(chars, std::vector<float>{0.5f, 0.97f}, lic));
  EXPECT_EQ(lic.length, 16);
  EXPECT_EQ(lic.chars[0].confidence, 50);
  EXPECT_EQ(lic.chars[1].confidence, 97);
  EXPECT_EQ(lic.chars[2].confidence, 255);
  EXPECT_EQ(lic.confidence, 50);

  PlateLicense before = qvPlateLicense(std::string("京A12345"));
  PlateLicense kept = before;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(qvas::CvtPlateLicense(Split("京Aกข"), kept));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("qvCharType find char* \"ก\", failed"), std::string::npos) << out;
  EXPECT_NE(out.find("\ncc[2]  -32768\n"), std::string::npos) << out;
  EXPECT_STREQ(kept.text, before.text);
  EXPECT_EQ(kept.length, before.length);

  ASSERT_TRUE(qvas::CvtPlateLicense(Split("粤B12345"), lic));
  EXPECT_EQ(lic.chars[3].confidence, 255);
}

TEST_F(PlateConversions, NewEnergyFix) {
  const std::tuple<const char*, int, int> cases[] = {
      {"京A123455", 14, 11}, {"京A12345D", 14, 12}, {"京A12345D", 13, 13},
      {"京A12345", 14, 14},  {"京AD12345", 12, 11},
  };
  for (const auto& c : cases) {
    int t = std::get<1>(c);
    qvas::FixPlateType(qvPlateLicense(std::string(std::get<0>(c))), t);
    EXPECT_EQ(t, std::get<2>(c)) << std::get<0>(c);
  }
}

TEST_F(PlateConversions, ColoursAndTypes) {
  qvas::PlateColor color = -1;
  const std::tuple<int, int, int> colors[] = {{0, 13, LC_WHITE}, {1, 14, LC_YELLOW}, {2, 10, LC_BLACK},
                                              {3, 13, LC_BLUE},  {4, 5, LC_GREEN},   {2, 11, LC_GREEN},
                                              {3, 12, LC_YELLOW_GREEN}, {9, 0, LC_UNKNOWN}, {-1, 13, LC_UNKNOWN}};
  for (const auto& c : colors) {
    qvas::CvtPlateColor(std::get<0>(c), std::get<1>(c), color);
    EXPECT_EQ(color, std::get<2>(c)) << std::get<0>(c) << "/" << std::get<1>(c);
  }
  QV_PLATE_TYPE type;
  qvas::NewCarTypeExtEnum ext = 9;
  const std::tuple<int, int, int, int> types[] = {
      {13, LT_BLUE, 0, LT_BLUE}, {26, LT_NEW_SMALL_FUEL, 2, LT_NEW_SMALL_FUEL},
      {30, LT_NEW_SMALL_ENERGY, 3, LT_NEW_SMALL_ENERGY}, {21, LT_UNKNOWN, 0, LT_LOCAL_HONGKONG2},
      {0, LT_UNKNOWN, 0, LT_UNKNOWN}, {40, LT_UNKNOWN, 0, LT_UNKNOWN}, {19, LT_YELLOW2, 0, LT_YELLOW2},
      {33, LT_TRACTOR, 0, LT_TRACTOR}, {38, LT_ZHATUCHE, 0, LT_ZHATUCHE}, {22, LT_UNKNOWN, 0, LT_LOCAL_MACAO},
  };
  for (const auto& t : types) {
    qvas::CvtPlateTypeCN(std::get<0>(t), 0, 0, type, ext);
    EXPECT_EQ(type, std::get<1>(t)) << std::get<0>(t);
    EXPECT_EQ(ext, std::get<2>(t)) << std::get<0>(t);
    qvas::CvtPlateTypeMix(std::get<0>(t), 0, 0, type, ext);
    EXPECT_EQ(type, std::get<3>(t)) << std::get<0>(t);
  }
}

TEST_F(PlateConversions, MacaoAndDangerousGoods) {
  std::vector<std::string> mc = {"M", "0", "1", "B", "S", "Q"};
  auto same = mc;
  qvas::CvtMCPlate(same, 13);
  EXPECT_EQ(same, mc);
  qvas::CvtMCPlate(mc, 22);
  EXPECT_EQ(mc, (std::vector<std::string>{"M", "O", "1", "8", "5", "0"}));
  std::vector<std::string> two = {"M", "1"};
  qvas::CvtMCPlate(two);
  EXPECT_EQ(two[1], "I");

  std::vector<std::string> dg = {"京", "A", "危", "险", "品"};
  uint8_t flag = 0;
  qvas::CvtDangerAttrAndDeleteChar(dg, flag);
  EXPECT_EQ(dg, (std::vector<std::string>{"京", "A"}));
  EXPECT_EQ(flag, 1);
  flag = 0;
  qvas::CvtDangerAttrAndDeleteChar(dg, flag);
  EXPECT_EQ(flag, 0);
}

TEST_F(PlateConversions, TypeRefinementByRules) {
  auto checker = std::make_shared<MainLandPlateChecker>();
  checker->CreateRules();
  struct Case {
    const char* plate;
    QV_PLATE_TYPE in;
    QV_PLATE_TYPE out;
    int color;
    int answer;
  } const cases[] = {
      {"京A1234领", LT_BLUE, LT_CONSULATE, LC_BLACK, 0},  // last rule asked is the embassy one
      {"123456使", LT_BLUE, LT_EMBASSY, LC_BLACK, 10},
      {"京A12345", LT_BLUE, LT_BLUE, LC_BLUE, 0},
      {"WJ京12345", LT_UNKNOWN, LT_ARMPOL, LC_BLUE, 6},
      {"京A12345", LT_UNKNOWN, LT_TEMPORARY, LC_BLUE, 40},
      {"电D12345", LT_NEW_ENERGY, LT_DIAN, LC_BLUE, 39},
      {"京A12345", LT_YELLOW, LT_YELLOW, LC_BLUE, 0},
  };
  for (const Case& c : cases) {
    KmrPlateResult r;
    r.license = qvPlateLicense(std::string(c.plate));
    r.plate_type = c.in;
    r.color = LC_BLUE;
    EXPECT_EQ(qvas::convertCNPlateType(r, checker), c.answer) << c.plate;
    EXPECT_EQ(r.plate_type, c.out) << c.plate;
    EXPECT_EQ(r.color, c.color) << c.plate;
  }
}

}  // namespace
