// Product utilities: JSON helpers, encodings, hex dumps, time texts, statistics and dumps.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "cache/ivs_file_cache.h"
#include "json_helpers.h"
#include "log_tool.h"
#include "pub_tools.h"
#include "sysfunc_test_util.h"
#include "time_tool.h"

namespace {

using namespace sftest;
using qvr::CPubTools;

TEST(PubTools, RangeCheckedIntegerReads) {
  const CPubTools* t = CPubTools::instance();
  EXPECT_EQ(t, CPubTools::instance());
  struct Case {
    const char* json;
    const char* op;
    int def;
    int bound;
    int expect;
  } cases[] = {
      {"{\"a\":-1}", "GE", 0, 0, 0},     {"{\"a\":0}", "GE", 42, 0, 0},   {"{\"a\":3}", "GE", 42, 0, 3},
      {"{\"a\":\"3\"}", "GE", 42, 0, 42}, {"{\"a\":3.5}", "GE", 42, 0, 42}, {"{\"b\":3}", "GE", 42, 0, 42},
      {"[3]", "GE", 42, 0, 42},          {"{\"a\":true}", "GE", 42, 0, 42},
      {"{\"a\":4294967295}", "GE", 42, 0, 42},  // does not fit an int
      {"{\"a\":0}", "GT", 42, 0, 42},    {"{\"a\":1}", "GT", 42, 0, 1},
      {"{\"a\":5}", "LE", 42, 5, 5},     {"{\"a\":6}", "LE", 42, 5, 42},
      {"{\"a\":5}", "LT", 42, 5, 42},    {"{\"a\":4}", "LT", 42, 5, 4},
      {"{\"a\":5}", "EQ", 42, 5, 5},     {"{\"a\":4}", "EQ", 42, 5, 42},
  };
  for (const Case& c : cases) {
    Json::Value v;
    Json::String2Json(c.json, v);
    const std::string op = c.op;
    const int got = op == "GE"   ? t->jvalGetCheckGE(v, "a", c.def, c.bound)
                    : op == "GT" ? t->jvalGetCheckGT(v, std::string("a"), c.def, c.bound)
                    : op == "LE" ? t->jvalGetCheckLE(v, "a", c.def, c.bound)
                    : op == "LT" ? t->jvalGetCheckLT(v, "a", c.def, c.bound)
                                 : t->jvalGetCheckEQ(v, "a", c.def, c.bound);
    EXPECT_EQ(got, c.expect) << c.json << " " << c.op << " " << c.bound;
  }
  const Json::Value v = Parse("{\"a\":35}");
  EXPECT_EQ(t->jvalGetCheckRN(v, "a", 7, 0, 35), 35);
  EXPECT_EQ(t->jvalGetCheckRN(v, "a", 7, 36, 40), 7);
  EXPECT_EQ(t->jvalGetCheckRN(v, std::string("a"), 7, 0, 34), 7);
}

TEST(PubTools, RectanglesAndBrandsToAndFromJson) {
  const CPubTools* t = CPubTools::instance();
  QV_RECT r;
  r.left = 1;
  r.top = 2;
  r.right = 3;
  r.bottom = -4;
  EXPECT_EQ(Json::toSimpleString(t->toJson(r)), "{\"bottom\":-4,\"left\":1,\"right\":3,\"top\":2}\n");

  QV_RECT back;
  back.left = 99;
  EXPECT_FALSE(t->toObj(Parse("{\"left\":5,\"top\":\"6\",\"bottom\":8}"), back));
  EXPECT_EQ(back.left, 5);
  EXPECT_EQ(back.top, 0);
  EXPECT_EQ(back.right, 0);
  EXPECT_EQ(back.bottom, 8);
  QV_RECT kept;
  kept.left = 9;
  EXPECT_FALSE(t->toObj(Parse("[1]"), kept));
  EXPECT_EQ(kept.left, 9);

  CarBrand b;
  b.brand = 7;
  b.type = 8;
  b.model = 300;
  EXPECT_EQ(Json::toSimpleString(t->toJson(b)), "{\"brand\":7,\"model\":300,\"type\":8}\n");
  CarBrand in;
  EXPECT_TRUE(t->toObj(Parse("{\"brand\":3,\"model\":-1,\"type\":\"x\"}"), in));
  EXPECT_EQ(in.brand, 3);
  EXPECT_EQ(in.type, 255);
  EXPECT_EQ(in.model, 65535);
  CarBrand untouched;
  untouched.brand = 1;
  EXPECT_FALSE(t->toObj(Parse("[]"), untouched));
  EXPECT_EQ(untouched.brand, 1);

  EXPECT_TRUE(t->buildEmptyJsonArray().isArray());
  EXPECT_EQ(t->buildEmptyJsonArray().size(), 0u);
  EXPECT_EQ(Json::toSimpleString(t->buildEmptyJsonObj()), "{}\n");
}

TEST(PubTools, HexDumps) {
  const CPubTools* t = CPubTools::instance();
  const unsigned char a0b[] = {0x41, 0x00, 0x42};
  const unsigned char bytes[] = {0x01, 0xAB, 0xff, 0x10, 0x7f};
  EXPECT_EQ(t->toHexStr(a0b, 0), "41 ");
  EXPECT_EQ(t->toHexStr(a0b, 3, 2), "41 ");
  EXPECT_EQ(t->toHexStr(bytes, 5, 2, ":"), "01:AB:\nFF:10:\n7F:");
  EXPECT_EQ(t->toHexStr(bytes, 2, 2, ""), "01AB\n");
  EXPECT_EQ(t->toHexStr("AB"), "41 42 ");
  EXPECT_EQ(t->toHexStr(nullptr, 4), "");
}

TEST(PubTools, OutputLicenseEncoding) {
  Scratch s("pubtools_lic");
  Log_DbgAllSetLevel(7);
  const CPubTools* t = CPubTools::instance();
  EXPECT_EQ(t->GetOutLicense("AB12345", true), "AB12345");
  EXPECT_EQ(t->GetOutLicense("AB12345", false), "AB12345");

  const std::string utf8 = "\xE4\xBA\xAC" "A12345";  // "京A12345"
  const std::string gb = "\xBE\xA9" "A12345";
  EXPECT_EQ(t->GetOutLicense(utf8, true), utf8);
  EXPECT_EQ(t->GetOutLicense(gb, true), utf8);
  EXPECT_EQ(t->GetOutLicense(utf8, false), gb);
  EXPECT_EQ(t->GetOutLicense(gb, false), gb);
  EXPECT_TRUE(LogHas("outUtf8=0, license=AB12345, 41 42 31 32 33 34 35 "));
}

TEST(PubTools, WideTextConversions) {
  const CPubTools* t = CPubTools::instance();
  const std::string utf8 = "\xE4\xBA\xAC" "A\xF0\x9F\x9A\x97";  // 京 A and a car outside the BMP
  const std::wstring wide = t->Utf8ToUnicode(utf8);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_EQ(static_cast<uint32_t>(wide[0]), 0x4EACu);
  EXPECT_EQ(static_cast<uint32_t>(wide[2]), 0x1F697u);
  EXPECT_EQ(t->UnicodeToUtf8(wide), utf8);
  EXPECT_EQ(t->UnicodeToUtf8(wide.c_str()), utf8);
  EXPECT_EQ(t->Utf8ToUnicode(utf8.c_str()), wide);
  EXPECT_EQ(t->Utf8ToUnicode(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(t->UnicodeToUtf8(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_THROW(t->Utf8ToUnicode(std::string("A\xFF")), std::range_error);
  EXPECT_THROW(t->Utf8ToUnicode("\x80"), std::range_error);
}

class LocalTimeUtc : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(LocalTimeUtc, TimeTextsInEveryLayout) {
  // 2024-01-31 08:05:09.007 UTC
  const uint64_t ms = 1706688309007ULL;
  const char* expect[] = {
      "20240131 08:05:09",     "2024-01-31 08:05:09",     "2024_01_31 08:05:09",
      "20240131 08:05:09.007", "2024-01-31 08:05:09.007", "2024_01_31 08:05:09.007",
      "2024-01-31",            "2024_01_31",              "08:05:09",
      "08:05:09.007",
  };
  for (int layout = 0; layout < 10; ++layout) {
    EXPECT_EQ(qvr::CTimeTool::format(ms, layout), expect[layout]) << layout;
  }
  EXPECT_EQ(qvr::CTimeTool::format(ms, 10), "");
  EXPECT_EQ(qvr::CTimeTool::format(ms, -1), "");
  EXPECT_EQ(qvr::CTimeTool::format(uint64_t(1000), qvr::CTimeTool::TF_HMS_MS), "00:00:01.000");

  // Seconds are multiplied in 64 bits: the last second of a 32-bit time_t survives, and so does
  // 2100 where time_t is wider. Past what time_t holds the text is empty, never another date.
  EXPECT_EQ(qvr::CTimeTool::format(std::time_t(INT32_MAX), 1), "2038-01-19 03:14:07");
  if (sizeof(std::time_t) > 4) {
    EXPECT_EQ(qvr::CTimeTool::format(static_cast<std::time_t>(4102444800LL), 1), "2100-01-01 00:00:00");
  } else {
    EXPECT_EQ(qvr::CTimeTool::format(uint64_t(4102444800000ULL), 1), "");
    QV_TIMEVAL late;
    late.uTVSec = 0x80000000u;
    EXPECT_EQ(qvr::CTimeTool::format(late, 1), "");
    EXPECT_EQ(qvr::CTimeTool::makeQvBDTime(late).year, 0);
  }
  QV_TIMEVAL tv;
  tv.uTVSec = 1706688309;
  tv.uTVUSec = 7999;
  EXPECT_EQ(qvr::CTimeTool::instance()->format(tv, 4), "2024-01-31 08:05:09.007");

  _QvBDTime bd = qvr::CTimeTool::makeQvBDTime(tv);
  EXPECT_EQ(bd.year, 2024);
  EXPECT_EQ(bd.mon, 1);
  EXPECT_EQ(bd.mday, 31);
  EXPECT_EQ(bd.hour, 8);
  EXPECT_EQ(bd.min, 5);
  EXPECT_EQ(bd.sec, 9);
  EXPECT_EQ(bd.msec, 7);

  const QV_TIMEVAL now = qvr::CTimeTool::getCurrentTime();
  EXPECT_LE(std::llabs(static_cast<long long>(now.uTVSec) - static_cast<long long>(std::time(nullptr))), 2);
  EXPECT_LT(now.uTVUSec, 1000000u);
}

TEST(TimeStat, CountsRunsAndLogsAtMostOncePerInterval) {
  Scratch s("timestat");
  Log_DbgAllSetLevel(7);
  qvr::CTimeStat st("alg_speed unit :");
  st.statBegin();
  st.statEnd();
  st.statBegin();
  st.statEndNoInc();
  EXPECT_EQ(st.runs(), 1u);
  EXPECT_GE(st.end_ms(), st.begin_ms());
  EXPECT_LT(st.total_ms(), 5000u);

  st.dumpStatInfo(3600);  // made just now: too early
  EXPECT_EQ(LogCount("alg_speed unit : runTime="), 0);
  st.dumpStatInfo(0);
  EXPECT_EQ(LogCount("alg_speed unit : runTime=1, avarage="), 1);
  st.dumpStatInfo(3600);
  EXPECT_EQ(LogCount("alg_speed unit : runTime="), 1);

  st.clear();
  EXPECT_EQ(st.runs(), 0u);
  EXPECT_EQ(st.total_ms(), 0u);
  st.dumpStatInfo(0);  // no runs: counted as one, average 0
  EXPECT_EQ(LogCount("alg_speed unit : runTime=1, avarage=0.000ms, curBeg = 0, curEnd=0, curUsedTime=0ms"), 1);
}

TEST(LogTool, DumpsOfTheResultRecords) {
  Scratch s("logtool");
  Log_DbgAllSetLevel(7);
  qvr::CLogTool* lt = qvr::CLogTool::instance();
  EXPECT_EQ(lt->getCurrentModl(), Log_DbgModRegist("MOD_BUS"));
  lt->setCurrentModl(12);
  EXPECT_EQ(qvr::CLogTool::instance()->getCurrentModl(), 12);

  QV_RECT r;
  r.left = 1;
  r.top = 2;
  r.right = 3;
  r.bottom = 4;
  lt->dumpInfo(r, "R: ");
  EXPECT_TRUE(LogHas("R: top=2, bottom=4, left=1, right=3"));
  lt->dumpInfo(r, nullptr);
  EXPECT_TRUE(LogHas("top=2, bottom=4, left=1, right=3"));

  QV_PLATE_RESULT pr;
  pr.u32ResultCountRealTime = 1;
  std::strcpy(pr.stResultRealTime[0].license, "RT0001");
  pr.u32ResultCountStable = 0xFFFFFFFFu;  // garbage count: still two records at most
  std::strcpy(pr.struResultStable[0].license, "ST0001");
  std::strcpy(pr.struResultStable[1].license, "ST0002");
  lt->dumpInfo(pr, "P ");
  EXPECT_TRUE(LogHas("P u32ResultCountRealTime=1"));
  EXPECT_TRUE(LogHas("P u32ResultCountForce=0"));
  EXPECT_TRUE(LogHas("P stResultRealTime-0: license=RT0001"));
  EXPECT_FALSE(LogHas("P stResultRealTime-1: "));
  EXPECT_TRUE(LogHas("P struResultStable-1: license=ST0002"));
  EXPECT_FALSE(LogHas("P struResultStable-2"));

  qvbus::QV_PIC_INFO pic;
  pic.width = 1920;
  pic.height = 1080;
  pic.imgSize = 12345;
  pic.bImgHasEnc = true;
  lt->dumpInfo(pic, "pic ");
  EXPECT_TRUE(LogHas("width=1920, height=1080, pitch=0, imgSize=12345, hasEnc=1"));

  cache::_QV_PIC_CACHE_DATA d;
  std::memset(&d, 'x', sizeof(d));  // text fields without an end
  d.reco_id = 77;
  d.trigger = 3;
  lt->dumpInfo(d, "C ");
  EXPECT_TRUE(LogHas("C reco_id=77, trigger=3, reco_time=" + std::string(24, 'x') + ", plate=" +
                     std::string(24, 'x')));
}

}  // namespace
