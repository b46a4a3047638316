// Weekly schedules: setters, period checks (overnight periods included) and day lists.
#include <string>

#include <gtest/gtest.h>

#include "common/timing/debug_log_printer.h"
#include "sys/common/alg_depolyment.h"

namespace {

qvas::DEPOLYMENT_PERIOD Period(int sh, int sm, int eh, int em) {
  qvas::DEPOLYMENT_PERIOD p;
  EXPECT_TRUE(p.setStartTime(sh, sm));
  EXPECT_TRUE(p.setEndTime(eh, em));
  return p;
}

TEST(Depolyment, CheckTimeTable) {
  struct Case {
    int sh, sm, eh, em;  // period
    int h, m;            // time asked
    bool match;
  } cases[] = {
      {0, 0, 23, 59, 0, 0, true},
      {0, 0, 23, 59, 23, 59, true},
      {0, 0, 23, 59, 12, 30, true},
      {8, 0, 9, 0, 7, 59, false},
      {8, 0, 9, 0, 8, 0, true},
      {8, 0, 9, 0, 9, 0, true},
      {8, 0, 9, 0, 9, 1, false},
      // Overnight periods cover the evening and the following morning.
      {22, 0, 6, 0, 22, 0, true},
      {22, 0, 6, 0, 23, 59, true},
      {22, 0, 6, 0, 0, 0, true},
      {22, 0, 6, 0, 6, 0, true},
      {22, 0, 6, 0, 6, 1, false},
      {22, 0, 6, 0, 12, 0, false},
      {22, 0, 6, 0, 21, 59, false},
      {23, 59, 0, 0, 23, 59, true},
      {23, 59, 0, 0, 0, 0, true},
      {23, 59, 0, 0, 0, 1, false},
      {10, 0, 10, 0, 10, 0, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Period(c.sh, c.sm, c.eh, c.em).checkTime(c.h, c.m), c.match)
        << c.sh << ":" << c.sm << "-" << c.eh << ":" << c.em << " at " << c.h << ":" << c.m;
  }
}

TEST(Depolyment, SettersRecordInvalidValuesAsUnset) {
  qvas::DEPOLYMENT_PERIOD p;
  EXPECT_TRUE(p.setStartTime(8, 30));
  EXPECT_FALSE(p.setStartTime(24, 0));  // hour unset, minute kept
  EXPECT_EQ(p.start_hour, -1);
  EXPECT_EQ(p.start_minute, 30);
  EXPECT_FALSE(p.setStartTime(-1, 0));
  EXPECT_FALSE(p.setStartTime(8, 60));  // minute unset
  EXPECT_EQ(p.start_hour, 8);
  EXPECT_EQ(p.start_minute, -1);
  EXPECT_FALSE(p.checkTime(8, 0));  // an unset start minute never matches

  qvas::DEPOLYMENT_PERIOD q;
  q.setStartTime(0, 0);
  EXPECT_TRUE(q.setEndTime(24, 30));  // a bad end hour alone does not fail
  EXPECT_EQ(q.end_hour, -1);
  EXPECT_EQ(q.end_minute, 30);
  for (int h = 0; h < 24; ++h) EXPECT_FALSE(q.checkTime(h, 30));
  EXPECT_FALSE(q.setEndTime(5, -1));
  EXPECT_EQ(q.end_minute, -1);
}

TEST(Depolyment, DayListAndLogLines) {
  qvas::DEPOLYMENT_TIME_DAY day;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_DEBUG);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(day.checkPriod(10, 0));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("time day is empty"), std::string::npos) << log;

  day.setDay(2, {Period(8, 0, 9, 0), Period(8, 30, 10, 0)});
  EXPECT_EQ(day.day, 2);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(day.checkPriod(8, 45));
  log = testing::internal::GetCapturedStdout();
  // Only the first period is consulted once it matches.
  EXPECT_NE(log.find("check time 8 45 start 8 0 end 9 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("start 8 30"), std::string::npos) << log;
  EXPECT_EQ(log.find("check time true"), log.rfind("check time true"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(day.checkPriod(11, 0));
  log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("check time false"), std::string::npos) << log;
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);

  day.setDay(7, {});
  EXPECT_EQ(day.day, -1);
  EXPECT_EQ(day.periods.size(), 2u);  // kept
  day.setDay(-1, {});
  EXPECT_EQ(day.periods.size(), 2u);
}

}  // namespace
