#include "time_tool.h"

#include <sys/time.h>

#include <cstdio>
#include <limits>

#include "qves/log.h"
#include "qves/xtime.h"

namespace qvr {

CTimeTool* CTimeTool::instance() {
  static CTimeTool tool;
  return &tool;
}

namespace {

// Whether the C library's time_t holds these seconds (a 32-bit time_t ends in 2038).
bool FitsTimeT(uint64_t seconds) {
  return seconds <= static_cast<uint64_t>(std::numeric_limits<std::time_t>::max());
}

}  // namespace

std::string CTimeTool::format(uint64_t ms, int layout) {
  if (!FitsTimeT(ms / 1000)) return std::string();
  const std::time_t sec = static_cast<std::time_t>(ms / 1000);
  const unsigned msec = static_cast<unsigned>(ms % 1000);
  struct tm t;
  if (localtime_r(&sec, &t) == nullptr) return std::string();
  const int y = t.tm_year + 1900, mo = t.tm_mon + 1, d = t.tm_mday;
  const int h = t.tm_hour, mi = t.tm_min, s = t.tm_sec;
  char buf[32];
  int n = -1;
  switch (layout) {
    case TF_YMD_HMS: n = std::snprintf(buf, sizeof(buf), "%4d%02d%02d %02d:%02d:%02d", y, mo, d, h, mi, s); break;
    case TF_Y_M_D_HMS: n = std::snprintf(buf, sizeof(buf), "%4d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s); break;
    case TF_Y_M_D_U_HMS: n = std::snprintf(buf, sizeof(buf), "%4d_%02d_%02d %02d:%02d:%02d", y, mo, d, h, mi, s); break;
    case TF_YMD_HMS_MS:
      n = std::snprintf(buf, sizeof(buf), "%4d%02d%02d %02d:%02d:%02d.%03u", y, mo, d, h, mi, s, msec);
      break;
    case TF_Y_M_D_HMS_MS:
      n = std::snprintf(buf, sizeof(buf), "%4d-%02d-%02d %02d:%02d:%02d.%03u", y, mo, d, h, mi, s, msec);
      break;
    case TF_Y_M_D_U_HMS_MS:
      n = std::snprintf(buf, sizeof(buf), "%4d_%02d_%02d %02d:%02d:%02d.%03u", y, mo, d, h, mi, s, msec);
      break;
    case TF_Y_M_D: n = std::snprintf(buf, sizeof(buf), "%4d-%02d-%02d", y, mo, d); break;
    case TF_Y_M_D_U: n = std::snprintf(buf, sizeof(buf), "%4d_%02d_%02d", y, mo, d); break;
    case TF_HMS: n = std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", h, mi, s); break;
    case TF_HMS_MS: n = std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d.%03u", h, mi, s, msec); break;
    default: break;
  }
  return n < 0 ? std::string() : std::string(buf);
}

std::string CTimeTool::format(std::time_t seconds, int layout) {
  return format(static_cast<uint64_t>(static_cast<int64_t>(seconds)) * 1000u, layout);
}

std::string CTimeTool::format(const QV_TIMEVAL& tv, int layout) {
  return format(static_cast<uint64_t>(tv.uTVSec) * 1000u + tv.uTVUSec / 1000u, layout);
}

QV_TIMEVAL CTimeTool::getCurrentTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  QV_TIMEVAL tv;
  tv.uTVSec = static_cast<uint32_t>(now.tv_sec);
  tv.uTVUSec = static_cast<uint32_t>(now.tv_usec);
  return tv;
}

_QvBDTime CTimeTool::makeQvBDTime(const QV_TIMEVAL& tv) {
  _QvBDTime t;
  if (!FitsTimeT(tv.uTVSec)) return t;  // the zero record, as assign() leaves for such a time
  t.assign(static_cast<std::time_t>(tv.uTVSec), tv.uTVUSec);
  return t;
}

CTimeStat::CTimeStat(const std::string& name) : name_(name) { clear(); }

void CTimeStat::statBegin() { begin_ms_ = static_cast<uint64_t>(qves::XTimeUtil::TimeMSecond()); }

void CTimeStat::statEndNoInc() {
  end_ms_ = static_cast<uint64_t>(qves::XTimeUtil::TimeMSecond());
  // The wall clock may have been set back during the run; such a run adds nothing.
  if (end_ms_ > begin_ms_) total_ms_ += end_ms_ - begin_ms_;
}

void CTimeStat::statEnd() {
  statEndNoInc();
  ++runs_;
}

void CTimeStat::clear() {
  total_ms_ = 0;
  runs_ = 0;
  begin_ms_ = 0;
  end_ms_ = 0;
  last_dump_ = std::time(nullptr);
}

void CTimeStat::dumpStatInfo(int interval) {
  const std::time_t now = std::time(nullptr);
  if (now - last_dump_ < interval) return;
  last_dump_ = now;
  const uint32_t runs = runs_ == 0 ? 1 : runs_;
  __sys_log("MOD_BUS", 7, __FILE__, __func__, __LINE__,
            "%s runTime=%u, avarage=%.3lfms, curBeg = %llu, curEnd=%llu, curUsedTime=%lldms",
            name_.c_str(), runs, static_cast<double>(total_ms_) / runs,
            static_cast<unsigned long long>(begin_ms_), static_cast<unsigned long long>(end_ms_),
            static_cast<long long>(end_ms_ - begin_ms_));
}

}  // namespace qvr
