#include "perception/base/lib/qvpr_common/PlateRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A plate from character texts (each one character of the system).
PlateLicense Plate(const std::vector<std::string>& texts) {
  std::vector<_CharacterCode> codes;
  for (const auto& t : texts) codes.push_back(qvCharType(t, static_cast<char>(90)));
  PlateLicense p = qvPlateLicense(codes.data(), static_cast<int>(codes.size()));
  EXPECT_EQ(p.length, static_cast<int>(texts.size()));
  return p;
}

PlateLicense Plate(const std::string& text) { return qvPlateLicense(text); }

class PlateRules : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCharacterSystemDefault();
    main_.CreateRules();
    mix_.CreateRules();
  }
  MainLandPlateChecker main_;
  GCMixPlateChecker mix_;
};

struct Case {
  PlateLicense plate;
  QV_PLATE_TYPE type;
  int expect;
};

TEST_F(PlateRules, MainlandLayouts) {
  const Case cases[] = {
      {Plate("京A12345"), LT_BLUE, 1},
      {Plate("京A12345"), LT_YELLOW, 3},
      {Plate("京A1234挂"), LT_YELLOW2, 4},
      {Plate("京A1234挂"), LT_YELLOW, 0},
      {Plate("粤Z1234港"), LT_HONGKONG, 11},
      {Plate("粤Z1234港"), LT_MACAO, 0},
      {Plate("粤Z1234澳"), LT_MACAO, 14},
      {Plate("京A1234警"), LT_POLICE, 5},
      {Plate("京A1234学"), LT_COACH, 13},
      {Plate("京11234学"), LT_COACH, 0},
      {Plate("WJ京12345"), LT_ARMPOL, 6},
      {Plate("WJ京12345"), LT_ARMPOL_ZONGDUI, 0},
      {Plate("WJA12345"), LT_ARMPOL_ZONGDUI, 16},
      {Plate("京AD12345"), LT_NEW_ENERGY, 19},
      {Plate("京A12345D"), LT_NEW_ENERGY, 19},
      {Plate("京A12345D"), LT_NEW_ENERGY_BIG, 20},
      {Plate("使204518"), LT_EMBASSY, 10},
      {Plate("204518使"), LT_EMBASSY, 10},
      {Plate("京A1234领"), LT_CONSULATE, 22},
      {Plate("京A1B123应急"), LT_EMERGENCY, 0},
      {Plate("京AB123应急"), LT_EMERGENCY, 21},
      {Plate("TB12385"), LT_ARMY, 8},
      {Plate("京1234567"), LT_TRACTOR, 41},
      {Plate({"民航", "A", "1", "2", "3", "4", "5"}), LT_CA, 0},  // the pair must be two characters
      {Plate("民航A12345"), LT_CA, 18},
      {Plate("机场京1234"), LT_AIRPORT, 25},
      {Plate("电D12345"), LT_DIAN, 39},
      {Plate("电D1234A"), LT_DIAN, 0},
      {Plate({"场内", "京", "A", "1", "2", "3", "4"}), LT_CHANGNEI, 37},
      {Plate({"场", "内", "京", "A", "1", "2", "3"}), LT_CHANGNEI, 37},
      {Plate({"厂内", "京", "A", "1", "2", "3"}), LT_CHANGNEI, 0},
      {Plate("京A123456AB"), LT_BLUE, 0},
      {Plate("京A12345"), LT_OVERSEA, 0},
      {Plate("京A12345"), LT_ZHATUCHE, 0},
      {Plate("京A12345"), LT_TRACTOR_OLD, 0},
      {Plate("京A12345"), LT_TEMPORARY, 40},
  };
  for (Case c : cases) EXPECT_EQ(main_.Check(c.plate, c.type), c.expect) << c.plate.text << " as " << c.type;
}

TEST_F(PlateRules, Colours) {
  PlateLicense p = Plate("京A12345");
  EXPECT_EQ(main_.Check(p, LT_BLUE, LC_BLUE), 1);
  EXPECT_EQ(main_.Check(p, LT_BLUE, LC_YELLOW), 0);
  EXPECT_EQ(main_.Check(p, LT_YELLOW, LC_YELLOW), 3);
  PlateLicense ne = Plate("京AD12345");
  for (QV_PLATE_COLOR c : {LC_GREEN, LC_YELLOW, LC_YELLOW_GREEN}) EXPECT_EQ(main_.Check(ne, LT_NEW_ENERGY, c), 19);
  EXPECT_EQ(main_.Check(ne, LT_NEW_ENERGY, LC_BLUE), 0);
  EXPECT_EQ(main_.Check(p, LT_BLUE, LC_UNKNOWN), 0);
  EXPECT_STREQ(qvas::QV_PLATE_COLOR_str[LC_GREEN], "LC_GREEN");
}

TEST_F(PlateRules, MixedCheckerLocalPlates) {
  PlateLicense three = Plate("AB1"), nine = Plate("AB1234567"), macao = Plate("AB1234");
  EXPECT_EQ(mix_.Check(three, LT_LOCAL_HONGKONG), 32);
  EXPECT_EQ(mix_.Check(nine, LT_LOCAL_HONGKONG), 0);
  EXPECT_EQ(main_.Check(three, LT_LOCAL_HONGKONG), 0);
  EXPECT_EQ(mix_.Check(macao, LT_LOCAL_MACAO, LC_BLACK), 34);
  PlateLicense signs = Plate({"Ü", "-", "1"});
  EXPECT_EQ(mix_.Check(signs, LT_LOCAL_HONGKONG2), 33);
  EXPECT_EQ(main_.rules.size(), 25u);
  EXPECT_EQ(mix_.rules.size(), 29u);
  SelfDefinedPlateChecker self;
  self.CreateRules();
  EXPECT_EQ(self.Check(three, LT_SELF_DEFINED), 42);
  EXPECT_EQ(self.Check(three, LT_SELF_DEFINED, LC_WHITE), 0);  // no colours
}

TEST_F(PlateRules, FactoryAndFirstRuleStays) {
  EXPECT_EQ(PlateRulesFactory::CreatePlateRule(LT_INDIVI, 0, 0), nullptr);
  EXPECT_EQ(PlateRulesFactory::CreatePlateRule(static_cast<QV_PLATE_TYPE>(-1), 0, 0), nullptr);
  EXPECT_EQ(PlateRulesFactory::CreatePlateRule(static_cast<QV_PLATE_TYPE>(43), 0, 0), nullptr);
  auto r = PlateRulesFactory::CreatePlateRule(LT_OVERSEA, 2, 5);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->minLength, 2);
  EXPECT_EQ(PlateRulesFactory::CreatePlateRule(LT_BLUE, 2, 5)->maxLength, 0);
  GCMixPlateChecker c;
  c.addRule(LT_LOCAL_HONGKONG, 1, 2);
  c.CreateRules();
  PlateLicense three = Plate("AB1");
  EXPECT_EQ(c.Check(three, LT_LOCAL_HONGKONG), 0);  // the first rule (1..2) stays
  const QV_PLATE_COLOR many[10] = {};
  struct Probe : PlateRulesBase {
    using PlateRulesBase::PlateRulesBase;
    bool matchTypeImpl(const PlateLicense&) override { return true; }
  } probe(many, 10);
  EXPECT_EQ(probe.colorCount, 8);
}

}  // namespace
