#include "qves/xtime.h"

#include <cstdio>
#include <ctime>
#include <limits>

namespace qves {

namespace {

int64_t Clock(clockid_t id, int64_t div) {
  struct timespec ts;
  clock_gettime(id, &ts);
  const int64_t ns = static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return ns / div;
}

void FromTm(const struct tm& tm, _TimeS& out) {
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.wday = tm.tm_wday;
  out.yday = tm.tm_yday;
}

bool ToTm(const _TimeS& in, struct tm& tm) {
  if (in.year < 1900 || in.month < 1 || in.month > 12 || in.day < 1 || in.day > 31 ||
      in.hour < 0 || in.hour > 23 || in.minute < 0 || in.minute > 59 || in.second < 0 ||
      in.second > 60) {
    return false;
  }
  tm = {};
  tm.tm_year = in.year - 1900;
  tm.tm_mon = in.month - 1;
  tm.tm_mday = in.day;
  tm.tm_hour = in.hour;
  tm.tm_min = in.minute;
  tm.tm_sec = in.second;
  tm.tm_isdst = -1;
  return true;
}

// Seconds (0 for now) as the C library's time_t; false when they do not fit (past 2038-01-19 on
// a target whose time_t has 32 bits), rather than wrapping round to another date.
bool ToTimeT(int64_t seconds, time_t* out) {
  if (seconds == 0) {
    *out = time(nullptr);
    return true;
  }
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  *out = static_cast<time_t>(seconds);
  return true;
}

// The day must exist in that month (mktime would roll 31 April over into May).
bool SameDate(const struct tm& a, const _TimeS& in) {
  return a.tm_year == in.year - 1900 && a.tm_mon == in.month - 1 && a.tm_mday == in.day;
}

}  // namespace

int64_t XTimeUtil::TimeSecond() { return Clock(CLOCK_REALTIME, 1000000000LL); }
int64_t XTimeUtil::TimeMSecond() { return Clock(CLOCK_REALTIME, 1000000LL); }
int64_t XTimeUtil::TimeUSecond() { return Clock(CLOCK_REALTIME, 1000LL); }
uint64_t XTimeUtil::ClockNanoSecond() { return static_cast<uint64_t>(Clock(CLOCK_MONOTONIC, 1)); }
uint64_t XTimeUtil::ClockMSecond() {
  return static_cast<uint64_t>(Clock(CLOCK_MONOTONIC, 1000000LL));
}
uint64_t XTimeUtil::ClockSecond() {
  return static_cast<uint64_t>(Clock(CLOCK_MONOTONIC, 1000000000LL));
}

std::string XTimeUtil::TimeLocalToString(int64_t seconds) {
  _TimeS t;
  if (!TimeLocalMake(seconds, t)) return std::string();
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

int64_t XTimeUtil::TimeLocalFromString(const std::string& text) {
  _TimeS t;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                  &t.minute, &t.second, &consumed) != 6) {
    return -1;
  }
  return TimeLocalMake(t);
}

bool XTimeUtil::TimeLocalMake(int64_t seconds, _TimeS& out) {
  time_t t;
  if (!ToTimeT(seconds, &t)) return false;
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return false;
  FromTm(tm, out);
  return true;
}

bool XTimeUtil::TimeUTCMake(int64_t seconds, _TimeS& out) {
  time_t t;
  if (!ToTimeT(seconds, &t)) return false;
  struct tm tm;
  if (gmtime_r(&t, &tm) == nullptr) return false;
  FromTm(tm, out);
  return true;
}

int64_t XTimeUtil::TimeLocalMake(const _TimeS& in) {
  struct tm tm;
  if (!ToTm(in, tm)) return -1;
  const time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) || !SameDate(tm, in)) return -1;
  return static_cast<int64_t>(t);
}

int64_t XTimeUtil::TimeUTCMake(const _TimeS& in) {
  struct tm tm;
  if (!ToTm(in, tm)) return -1;
  tm.tm_isdst = 0;
  const time_t t = timegm(&tm);
  if (t == static_cast<time_t>(-1) || !SameDate(tm, in)) return -1;
  return static_cast<int64_t>(t);
}

int64_t TimeMicros() { return Clock(CLOCK_MONOTONIC, 1000LL); }
int64_t TimeMillis() { return Clock(CLOCK_MONOTONIC, 1000000LL); }

}  // namespace qves
