// The weekly schedule that arms a rule event, and the real-time result record an event reports.
#pragma once

#include <cstdint>
#include <list>

#include <json/value.h>

namespace qvas {

// Days of a schedule: 0 Monday .. 6 Sunday.
constexpr int kDepolymentDays = 7;

// One armed period of a day, hours and minutes; -1 means unset. An end before the start means
// the period runs past midnight into the next morning.
struct DEPOLYMENT_PERIOD {
  int32_t start_hour = -1;
  int32_t start_minute = -1;
  int32_t end_hour = -1;
  int32_t end_minute = -1;

  // False (hour unset, minute kept) for an hour outside 0..23; false (minute unset) for a
  // minute outside 0..59.
  bool setStartTime(int hour, int minute);
  // A bad hour is recorded as unset; the result only tells whether the minute was valid.
  bool setEndTime(int hour, int minute);
  // Whether hh:mm lies in the period, both ends included.
  bool checkTime(int hour, int minute) const;
};

// One weekday of a schedule.
struct DEPOLYMENT_TIME_DAY {
  int32_t day = -1;  // 0..6, -1 when unset or invalid
  std::list<DEPOLYMENT_PERIOD> periods;

  // A day outside 0..6 marks the entry invalid and keeps its periods.
  void setDay(int day, const std::list<DEPOLYMENT_PERIOD>& periods);
  // Whether any period of the day holds hh:mm; false for a day without periods.
  bool checkPriod(int hour, int minute) const;
};

// One object reported in real time by an event.
struct RtResult {
  float score = 0.f;
  int32_t id = -1;  // the object's identifier; duplicates are dropped by it
  int32_t value = 0;
  int32_t pose[4] = {0, 0, 0, 0};
  Json::Value props;
};

}  // namespace qvas
