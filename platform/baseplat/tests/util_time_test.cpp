// Clocks and calendar conversions; local-time cases are checked against date(1) under the same TZ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "qves/xtime.h"
#include "util_test_support.h"

using qves::XTimeUtil;
using qves::_TimeS;

namespace {

void SetTz(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

int64_t DateToSeconds(const std::string& text) {
  int st = -1;
  const std::string out = testsupport::RunTool({"date", "-d", text, "+%s"}, &st);
  EXPECT_EQ(st, 0) << text;
  return std::stoll(out);
}

}  // namespace

TEST(XTimeUtil, LocalTextToSecondsMatchesDateInSeveralZones) {
  const char* zones[] = {"CST-8", "UTC0", "EST5EDT,M3.2.0,M11.1.0"};
  const char* texts[] = {"2024-02-29 12:34:56", "1999-12-31 23:59:59", "2024-07-01 08:00:00",
                         "2024-01-15 00:00:00", "2038-01-19 03:14:08"};
  for (const char* tz : zones) {
    SetTz(tz);
    for (const char* t : texts) {
      const int64_t secs = XTimeUtil::TimeLocalFromString(t);
      const int64_t want = DateToSeconds(t);
      if (want > std::numeric_limits<time_t>::max()) {
        // Past the 32-bit time_t of the target: refused, not wrapped into 1901 or 1969.
        EXPECT_EQ(secs, -1) << tz << " " << t;
        EXPECT_EQ(XTimeUtil::TimeLocalToString(want), "") << tz << " " << t;
        _TimeS bd;
        EXPECT_FALSE(XTimeUtil::TimeUTCMake(want, bd)) << tz << " " << t;
        continue;
      }
      EXPECT_EQ(secs, want) << tz << " " << t;
      EXPECT_EQ(XTimeUtil::TimeLocalToString(secs), t) << tz;
    }
  }
  SetTz("CST-8");
  EXPECT_EQ(XTimeUtil::TimeLocalFromString("1970-01-01 08:00:01"), 1);
}

TEST(XTimeUtil, BadLocalTextGivesMinusOne) {
  SetTz("CST-8");
  const char* bad[] = {"",
                       "garbage",
                       "2024-01-01",
                       "2024-13-01 00:00:00",
                       "2023-02-29 10:00:00",  // no such day
                       "2024-04-31 10:00:00",
                       "2024-01-01 24:00:00",
                       "2024-01-01 10:60:00",
                       "1800-01-01 00:00:00"};
  for (const char* t : bad) EXPECT_EQ(XTimeUtil::TimeLocalFromString(t), -1) << t;
}

TEST(XTimeUtil, BrokenDownTimeBothWays) {
  SetTz("CST-8");
  _TimeS t;
  ASSERT_TRUE(XTimeUtil::TimeUTCMake(86400 + 3661, t));  // 1970-01-02 01:01:01, a Friday
  EXPECT_EQ(t.year, 1970);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 2);
  EXPECT_EQ(t.hour, 1);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.wday, 5);
  EXPECT_EQ(XTimeUtil::TimeUTCMake(t), 86400 + 3661);

  ASSERT_TRUE(XTimeUtil::TimeLocalMake(86400 + 3661, t));  // eight hours later in CST-8
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(XTimeUtil::TimeLocalMake(t), 86400 + 3661);

  _TimeS midnight;
  midnight.year = 2023;
  midnight.month = 6;
  midnight.day = 18;
  EXPECT_EQ(XTimeUtil::TimeLocalMake(midnight), DateToSeconds("2023-06-18 00:00:00"));
  midnight.day = 31;  // June has 30 days
  EXPECT_EQ(XTimeUtil::TimeLocalMake(midnight), -1);
  EXPECT_EQ(XTimeUtil::TimeUTCMake(midnight), -1);

  // 0 stands for now.
  const int64_t before = time(nullptr);
  ASSERT_TRUE(XTimeUtil::TimeLocalMake(0, t));
  const int64_t made = XTimeUtil::TimeLocalMake(t);
  EXPECT_GE(made, before);
  EXPECT_LE(made, before + 2);
}

TEST(XTimeUtil, ClocksAgree) {
  const int64_t wall = time(nullptr);
  EXPECT_LE(std::llabs(XTimeUtil::TimeSecond() - wall), 1);
  EXPECT_LE(std::llabs(XTimeUtil::TimeMSecond() / 1000 - wall), 1);
  EXPECT_LE(std::llabs(XTimeUtil::TimeUSecond() / 1000000 - wall), 1);

  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const int64_t mono_ms = int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  EXPECT_LE(std::llabs(static_cast<int64_t>(XTimeUtil::ClockMSecond()) - mono_ms), 50);
  EXPECT_LE(std::llabs(qves::TimeMillis() - mono_ms), 50);
  EXPECT_LE(std::llabs(qves::TimeMicros() / 1000 - mono_ms), 50);
  EXPECT_LE(std::llabs(static_cast<int64_t>(XTimeUtil::ClockNanoSecond() / 1000000) - mono_ms), 50);
  EXPECT_LE(std::llabs(static_cast<int64_t>(XTimeUtil::ClockSecond()) - mono_ms / 1000), 1);

  uint64_t prev = XTimeUtil::ClockNanoSecond();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = XTimeUtil::ClockNanoSecond();
    ASSERT_GE(now, prev);
    prev = now;
  }
}
