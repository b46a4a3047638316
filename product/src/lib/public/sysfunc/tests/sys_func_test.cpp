// Function switches: loading from the board-version file, the user's overrides and saving.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "json_helpers.h"
#include "proto_factory.h"
#include "sys_func.h"
#include "sysfunc_test_util.h"

namespace {

using namespace sftest;
using SysFuncModule::SysFuncDao;

class SysFuncFiles : public ::testing::Test {
 protected:
  SysFuncFiles() : scratch_("sysfunc") {}
  std::string DefDir() const { return scratch_.path("fw/board_version/").string(); }
  std::string UserDir() const { return scratch_.path("usr/").string(); }
  void Default(uint32_t board, const std::string& text) { WriteText(DefFile(board), text); }
  void User(uint32_t board, const std::string& text) { WriteText(UserFile(board), text); }
  fs::path DefFile(uint32_t board) const { return fs::path(DefDir()) / Name(board); }
  fs::path UserFile(uint32_t board) const { return fs::path(UserDir()) / Name(board); }
  static std::string Name(uint32_t board) {
    char n[32];
    std::snprintf(n, sizeof(n), "0x%X.json", board);
    return n;
  }
  std::unique_ptr<qvr::CSysFunc> Make() { return qvr::SysFuncTestAccess::Make(DefDir(), UserDir()); }

  Scratch scratch_;
};

TEST_F(SysFuncFiles, FileNamesUseTheBoardVersionInUpperCaseHex) {
  SysFuncDao dao(0x301a, DefDir(), UserDir());
  EXPECT_EQ(dao.default_file(), DefDir() + "0x301A.json");
  EXPECT_EQ(dao.user_file(), UserDir() + "0x301A.json");
  SysFuncDao product(0x4183);
  EXPECT_EQ(product.default_file(), "/mnt/app/exec/board_version/0x4183.json");
  EXPECT_EQ(product.user_file(), "/mnt/usr/0x4183.json");
}

TEST_F(SysFuncFiles, LoadReadsEverySwitchWithItsValueForMissingKeys) {
  auto f = Make();
  // Before any load: the constructor's values.
  EXPECT_EQ(f->car_detain, 0);
  EXPECT_EQ(f->talkback, 0);
  EXPECT_EQ(f->voice, 0);
  EXPECT_EQ(f->alg_store, 0);

  // An empty "sys_func": every switch takes its value for a missing key.
  Default(0x1001, "{\"sys_func\":{}}");
  EXPECT_EQ(f->loadSysCfgByBoardversion(0x1001), 0);
  struct Expect {
    const char* key;
    int value;
    int qvr::CSysFunc::*member;
  } missing[] = {
      {"fake_flag", 1, &qvr::CSysFunc::fake_flag}, {"car_brand", 1, &qvr::CSysFunc::car_brand},
      {"car_type", 1, &qvr::CSysFunc::car_type}, {"car_body_color", 1, &qvr::CSysFunc::car_body_color},
      {"car_detain", 1, &qvr::CSysFunc::car_detain}, {"is_overseas", 0, &qvr::CSysFunc::is_overseas},
      {"cloud_ver", 1, &qvr::CSysFunc::cloud_ver}, {"digital_zoom", 1, &qvr::CSysFunc::digital_zoom},
      {"whitelist", 1, &qvr::CSysFunc::whitelist}, {"networking", 1, &qvr::CSysFunc::networking},
      {"gb28181", 1, &qvr::CSysFunc::gb28181}, {"three_plate", 0, &qvr::CSysFunc::three_plate},
      {"ptz", 0, &qvr::CSysFunc::ptz}, {"talkback", 1, &qvr::CSysFunc::talkback},
      {"digital_type", 0, &qvr::CSysFunc::digital_type}, {"voice", 1, &qvr::CSysFunc::voice},
      {"multiLine_osd", 0, &qvr::CSysFunc::multiLine_osd}, {"cloud_video", 1, &qvr::CSysFunc::cloud_video},
      {"two_develop", 1, &qvr::CSysFunc::two_develop}, {"expressway", 0, &qvr::CSysFunc::expressway},
      {"ipv6_flag", 1, &qvr::CSysFunc::ipv6_flag}, {"mjpeg_flag", 1, &qvr::CSysFunc::mjpeg_flag},
      {"lcd_screen_display", 0, &qvr::CSysFunc::lcd_screen_display},
      {"secondary_recognition", 0, &qvr::CSysFunc::secondary_recognition},
      {"alg_store", 1, &qvr::CSysFunc::alg_store}, {"aiisp", 0, &qvr::CSysFunc::aiisp},
  };
  for (const Expect& e : missing) EXPECT_EQ((*f).*(e.member), e.value) << e.key;

  // Every key given with the opposite value (as integers) is taken as it stands; a text is not an
  // integer and gives the missing value; no range check on loading.
  Json::Value all(Json::objectValue);
  for (const Expect& e : missing) all["sys_func"][e.key] = 1 - e.value;
  all["sys_func"]["talkback"] = "1";
  all["sys_func"]["voice"] = "0";
  all["sys_func"]["ptz"] = 2;
  Default(0x1002, Json::toSimpleString(all));
  f->loadSysCfgByBoardversion(0x1002);
  for (const Expect& e : missing) {
    const std::string k = e.key;
    if (k == "talkback" || k == "voice" || k == "ptz") continue;
    EXPECT_EQ((*f).*(e.member), 1 - e.value) << e.key;
  }
  EXPECT_EQ(f->talkback, 1);
  EXPECT_EQ(f->voice, 1);
  EXPECT_EQ(f->ptz, 2);
  EXPECT_EQ(f->board_version, 0x1002u);
}

TEST_F(SysFuncFiles, DefaultWithoutSwitchesKeepsEverything) {
  auto f = Make();
  Default(0x2001, "{\"extern\":{\"product_name\":\"UExBVEUtMQ==\",\"product_type\":\"T1\"}}");
  f->ptz = 1;
  EXPECT_EQ(f->loadSysCfgByBoardversion(0x2001), 0);
  EXPECT_EQ(f->ptz, 1);
  EXPECT_EQ(f->talkback, 0);
  EXPECT_EQ(f->plate_cnt, 1);
  EXPECT_EQ(f->product_name, "");
  EXPECT_EQ(f->product_type, "");
  EXPECT_TRUE(LogHas("boardvsersion has no sysfunc field."));

  // No file at all, and a file that is not JSON, behave the same.
  EXPECT_EQ(f->loadSysCfgByBoardversion(0x2002), 0);
  Default(0x2003, "{\"sys_func\":{\"ptz\":0,");
  Default(0x2004, "{\"sys_func\":[0,1]}");
  EXPECT_EQ(f->loadSysCfgByBoardversion(0x2004), 0);
  EXPECT_EQ(f->loadSysCfgByBoardversion(0x2003), 0);
  EXPECT_EQ(f->ptz, 1);
  EXPECT_TRUE(LogHas("parse default product info failed."));
}

TEST_F(SysFuncFiles, ProductNameIsStrictBase64) {
  struct Case {
    const char* ext;
    const char* name;
    const char* type;
  } cases[] = {
      {"{\"product_name\":\"UExBVEUtMQ==\",\"product_type\":\"T1\"}", "PLATE-1", "T1"},
      {"{\"product_name\":\"UExBVEUtMQ\",\"product_type\":5}", "", ""},        // padding missing
      {"{\"product_name\":\"UEx BVEUtMQ==\"}", "", ""},                        // a blank inside
      {"{\"product_type\":\"T2\"}", "(kept)", "T2"},                           // no name: kept
      {"5", "(kept)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    auto f = Make();
    f->product_name = "(kept)";
    Default(0x2101, std::string("{\"sys_func\":{},\"extern\":") + c.ext + "}");
    f->loadSysCfgByBoardversion(0x2101);
    EXPECT_EQ(f->product_name, c.name);
    EXPECT_EQ(f->product_type, c.type);
  }
}

TEST_F(SysFuncFiles, DevelopmentSwitchAndPlateCountRules) {
  struct Case {
    uint32_t board;
    const char* model;  // device-block text at byte 36
    int file_two_develop;
    int three_plate;
    int region_code;
    int two_develop;
    int plate_cnt;
  } cases[] = {
      {0x4183, "Y5", 0, 0, 7, 1, 1},
      {0x4183, "Y50", 0, 0, 7, 0, 1},   // the whole text must be "Y5"
      {0x4184, "Y5", 0, 0, 7, 0, 1},
      {0x301A, "MKG2", 0, 0, 7, 1, 1},
      {0x301A, "MKG1", 0, 0, 7, 0, 1},
      {0x4183, "", 1, 0, 7, 1, 1},
      {0x1234, "", 0, 1, 7, 0, 3},      // three plates
      {0x1234, "", 0, 0, 0, 0, 3},      // "General" region
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.board) + " " + c.model);
    auto f = Make();
    f->region_code = c.region_code;
    std::memcpy(f->device_info + 36, c.model, std::strlen(c.model) + 1);
    Json::Value v;
    v["sys_func"]["two_develop"] = c.file_two_develop;
    v["sys_func"]["three_plate"] = c.three_plate;
    Default(c.board, Json::toSimpleString(v));
    f->loadSysCfgByBoardversion(c.board);
    EXPECT_EQ(f->two_develop, c.two_develop);
    EXPECT_EQ(f->plate_cnt, c.plate_cnt);
  }
}

TEST_F(SysFuncFiles, RegionCodes) {
  struct Case {
    int code;
    const char* name;
    int three_plate;
    int plate_cnt;
  } cases[] = {
      {0, "General", 0, 1}, {1, "HongKong", 1, 3}, {2, "UK", 0, 1},        {3, "Malaysia", 0, 1},
      {4, "Laos", 0, 2},    {5, "Thailand", 0, 1}, {6, "Singapore", 0, 1}, {7, "China", 0, 1},
      {8, "Before", 0, 1},  {-1, "Before", 0, 1},
  };
  for (const Case& c : cases) {
    auto f = Make();
    f->region_name = "Before";
    f->region_code = c.code;
    f->initPlateCnt();
    EXPECT_EQ(f->region_name, c.name) << c.code;
    EXPECT_EQ(f->three_plate, c.three_plate) << c.code;
    EXPECT_EQ(f->plate_cnt, c.plate_cnt) << c.code;
  }
}

TEST_F(SysFuncFiles, LanguageOfTheSwitchesIsTheVocabularysLanguage) {
  qvr::CSysFunc* f = qvr::CSysFunc::Instance();
  EXPECT_EQ(f, qvr::CSysFunc::Instance());
  EXPECT_EQ(f->language, 1);
  EXPECT_TRUE(qvr::CProtoFactory::instance().isChinese());
  f->setLanguage(true);
  EXPECT_EQ(f->language, 0);
  EXPECT_EQ(qvr::CProtoFactory::instance().getLicenseNoCar(), "_NONE_");
  f->setLanguage(false);
  EXPECT_EQ(f->language, 1);
  EXPECT_EQ(qvr::CProtoFactory::instance().getLicenseNoPlate(), "无牌车");
}

TEST_F(SysFuncFiles, SelectMergesTheUsersSwitchesOverTheDefault) {
  Default(0x3001,
          "{\"sys_func\":{\"ptz\":0,\"voice\":1,\"talkback\":0,\"digital_type\":1,\"whitelist\":1},"
          "/* firmware note */ \"extern\":{\"product_type\":\"T\"}}");
  User(0x3001,
       "{\"sys_func\":{\"ptz\":1,\"voice\":0,\"talkback\":\"1\",\"unknown\":1,\"whitelist\":7}}");
  SysFuncDao dao(0x3001, DefDir(), UserDir());

  Json::Value only;
  dao.select(only, true);
  EXPECT_EQ(only["sys_func"]["ptz"].asInt(), 0);
  EXPECT_TRUE(LogHas("only select default config."));

  Json::Value merged;
  dao.select(merged, false);
  EXPECT_EQ(merged["sys_func"]["ptz"].asInt(), 1);
  EXPECT_EQ(merged["sys_func"]["voice"].asInt(), 0);
  EXPECT_EQ(merged["sys_func"]["talkback"].asInt(), 0);    // not an integer in the user file
  EXPECT_FALSE(merged["sys_func"].isMember("unknown"));    // the default lacks it
  EXPECT_EQ(merged["sys_func"]["whitelist"].asInt(), 7);   // taken as it stands
  EXPECT_EQ(merged["extern"]["product_type"].asString(), "T");
  EXPECT_TRUE(LogHas("device funcs:"));
}

TEST_F(SysFuncFiles, SelectStopsAtADefaultSwitchThatIsNotZeroOrOne) {
  // Members are visited by name: "a_first" merges, "m_bad" stops, "z_last" is never reached.
  Default(0x3002, "{\"sys_func\":{\"a_first\":0,\"m_bad\":2,\"z_last\":0}}");
  User(0x3002, "{\"sys_func\":{\"a_first\":1,\"m_bad\":1,\"z_last\":1}}");
  Json::Value v;
  SysFuncDao(0x3002, DefDir(), UserDir()).select(v, false);
  EXPECT_EQ(v["sys_func"]["a_first"].asInt(), 1);
  EXPECT_EQ(v["sys_func"]["m_bad"].asInt(), 2);
  EXPECT_EQ(v["sys_func"]["z_last"].asInt(), 0);
  EXPECT_TRUE(LogHas("member [m_bad] is not match."));
}

TEST_F(SysFuncFiles, SelectWithABrokenOrMissingUserFileGivesTheDefault) {
  Default(0x3003, "{\"sys_func\":{\"ptz\":0}}");
  Json::Value v;
  SysFuncDao dao(0x3003, DefDir(), UserDir());
  dao.select(v, false);
  EXPECT_TRUE(LogHas("parse user product info failed."));
  EXPECT_EQ(v["sys_func"]["ptz"].asInt(), 0);
  User(0x3003, "{\"other\":{}}");
  dao.select(v, false);
  EXPECT_TRUE(LogHas("funcs is not match."));
  EXPECT_EQ(v["sys_func"]["ptz"].asInt(), 0);
}

TEST_F(SysFuncFiles, SaveWritesOnlyValuesWithSwitches) {
  SysFuncDao dao(0x3004, DefDir(), UserDir());
  fs::create_directories(UserDir());
  EXPECT_FALSE(dao.save(Parse("{\"other\":1}")));
  EXPECT_FALSE(dao.save(Parse("{\"sys_func\":[1]}")));
  EXPECT_FALSE(fs::exists(UserFile(0x3004)));
  EXPECT_TRUE(LogHas("funcs is not match: {\"other\":1}"));

  EXPECT_TRUE(dao.save(Parse("{\"sys_func\":{\"ptz\":1},\"x\":2}")));
  EXPECT_EQ(ReadText(UserFile(0x3004)), "{\"sys_func\":{\"ptz\":1},\"x\":2}\n");
  EXPECT_TRUE(LogHas("filename: " + UserFile(0x3004).string() + ", board_version: 12292"));

  // A folder that cannot be written is a failure, not a success.
  SysFuncDao nowhere(0x3004, DefDir(), scratch_.path("no/such/dir/").string());
  EXPECT_FALSE(nowhere.save(Parse("{\"sys_func\":{\"ptz\":1}}")));
}

TEST_F(SysFuncFiles, SaveFromDefaultMergesOnlyKnownSwitchesWithValidValues) {
  const std::string def = "{\"sys_func\":{\"ptz\":0,\"voice\":1},\"extern\":{\"product_type\":\"T\"}}";
  Default(0x3005, def);
  fs::create_directories(UserDir());
  SysFuncDao dao(0x3005, DefDir(), UserDir());

  EXPECT_FALSE(dao.saveFromDefault(Parse("{\"sys_func\":{\"ptz\":2}}")));
  EXPECT_FALSE(fs::exists(UserFile(0x3005)));
  EXPECT_TRUE(LogHas("member [ptz] is not match."));
  EXPECT_FALSE(dao.saveFromDefault(Parse("{\"nothing\":1}")));
  EXPECT_FALSE(fs::exists(UserFile(0x3005)));

  EXPECT_TRUE(dao.saveFromDefault(Parse("{\"sys_func\":{\"ptz\":1,\"newkey\":1,\"voice\":\"0\"}}")));
  Json::Value saved = Parse(ReadText(UserFile(0x3005)));
  EXPECT_EQ(saved["sys_func"]["ptz"].asInt(), 1);
  EXPECT_EQ(saved["sys_func"]["voice"].asInt(), 1);
  EXPECT_FALSE(saved["sys_func"].isMember("newkey"));
  EXPECT_EQ(saved["extern"]["product_type"].asString(), "T");
  EXPECT_EQ(ReadText(DefFile(0x3005)), def);  // the firmware's file is never written

  SysFuncDao no_default(0x3006, DefDir(), UserDir());
  EXPECT_FALSE(no_default.saveFromDefault(Parse("{\"sys_func\":{\"ptz\":1}}")));
  EXPECT_TRUE(LogHas("defaultCfg is not match."));
  EXPECT_FALSE(fs::exists(UserFile(0x3006)));
}

}  // namespace
