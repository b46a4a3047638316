// Clocks and calendar conversions.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace qves {

// Broken-down time: month 1..12, wday 0 = Sunday, yday 0..365.
struct _TimeS {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int wday = 0;
  int yday = 0;
};

class XTimeUtil {
 public:
  // Wall clock since the epoch.
  static int64_t TimeSecond();
  static int64_t TimeMSecond();
  static int64_t TimeUSecond();
  // Monotonic clock (since boot), not affected by setting the date.
  static uint64_t ClockNanoSecond();
  static uint64_t ClockMSecond();
  static uint64_t ClockSecond();

  // The calendar conversions below go through the C library's time_t: on a target where it has
  // 32 bits (the camera's) they end at 2038-01-19 03:14:07 UTC, and a later time is reported as
  // not representable, never turned into another date.

  // "YYYY-MM-DD hh:mm:ss" in local time; 0 stands for now; empty when not representable.
  static std::string TimeLocalToString(int64_t seconds = 0);
  // Reads the local-time text "%4d-%02d-%02d %02d:%02d:%02d" back into seconds since the
  // epoch. -1 when the text does not have that form, a field is out of range or the time is
  // not representable.
  static int64_t TimeLocalFromString(const std::string& text);

  // Seconds (0 for now) to local / UTC broken-down time. False when the time cannot be
  // represented.
  static bool TimeLocalMake(int64_t seconds, _TimeS& out);
  static bool TimeUTCMake(int64_t seconds, _TimeS& out);
  // Broken-down local / UTC time (wday and yday are ignored) to seconds; -1 when invalid.
  static int64_t TimeLocalMake(const _TimeS& in);
  static int64_t TimeUTCMake(const _TimeS& in);
};

// Monotonic clock in microseconds and milliseconds (since boot). Comparable across processes.
int64_t TimeMicros();
int64_t TimeMillis();

}  // namespace qves
