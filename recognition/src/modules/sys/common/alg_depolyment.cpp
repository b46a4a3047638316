#include "sys/common/alg_depolyment.h"

#include "common/timing/debug_log_printer.h"

namespace qvas {

namespace {

bool ValidHour(int h) { return static_cast<unsigned>(h) <= 23u; }
bool ValidMinute(int m) { return static_cast<unsigned>(m) <= 59u; }

}  // namespace

bool DEPOLYMENT_PERIOD::setStartTime(int hour, int minute) {
  if (!ValidHour(hour)) {
    start_hour = -1;
    return false;
  }
  start_hour = hour;
  if (ValidMinute(minute)) {
    start_minute = minute;
    return true;
  }
  start_minute = -1;
  return false;
}

bool DEPOLYMENT_PERIOD::setEndTime(int hour, int minute) {
  end_hour = ValidHour(hour) ? hour : -1;
  const bool minute_ok = ValidMinute(minute);
  end_minute = minute_ok ? minute : -1;
  return minute_ok;
}

bool DEPOLYMENT_PERIOD::checkTime(int hour, int minute) const {
  ALG_INFO("check time %d %d start %d %d end %d %d", hour, minute, start_hour, start_minute,
           end_hour, end_minute);
  if (start_hour == -1 || end_hour == -1 || start_minute == -1) return false;
  const int t = hour * 3600 + minute * 60;
  const int start = start_hour * 3600 + start_minute * 60;
  const int end = end_hour * 3600 + end_minute * 60;
  if (start <= end) return start <= t && t <= end;
  // Overnight period, for example 22:00 to 06:00: the evening part or the morning part.
  return t >= start || t <= end;
}

void DEPOLYMENT_TIME_DAY::setDay(int d, const std::list<DEPOLYMENT_PERIOD>& p) {
  if (static_cast<unsigned>(d) < static_cast<unsigned>(kDepolymentDays)) {
    day = d;
    periods = p;
  } else {
    day = -1;
  }
}

bool DEPOLYMENT_TIME_DAY::checkPriod(int hour, int minute) const {
  if (periods.empty()) {
    ALG_INFO("time day is empty");
    return false;
  }
  for (const DEPOLYMENT_PERIOD& p : periods) {
    if (p.checkTime(hour, minute)) {
      ALG_INFO("check time true");
      return true;
    }
  }
  ALG_INFO("check time false");
  return false;
}

}  // namespace qvas
