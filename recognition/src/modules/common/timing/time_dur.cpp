#include "common/timing/time_dur.h"

#include <chrono>
#include <ctime>

namespace qvas {

namespace {
int64_t MonotonicNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

TimeDurMs::TimeDurMs() { resetTime(); }

void TimeDurMs::resetTime() { start_ns_ = lap_ns_ = MonotonicNs(); }

int TimeDurMs::getDur(bool log) {
  int ms = static_cast<int>((MonotonicNs() - start_ns_) / 1000000);
  if (log) ALG_WARN("from start point time dur : %d", ms);
  return ms;
}

int TimeDurMs::getLastDur(bool log, const char* name, LP_LEVEL_S level) {
  int64_t now = MonotonicNs();
  int ms = static_cast<int>((now - lap_ns_) / 1000000);
  if (log) ALG_LOG(level, "[%s] use %d ms", name ? name : "", ms);
  lap_ns_ = now;
  return ms;
}

uint64_t TimeDurMs::stead_now() { return static_cast<uint64_t>(MonotonicNs() / 1000000); }

long TimeDurMs::sys_now() {
  // Seconds times 1000 in 32-bit arithmetic, as the time-stamp field has always carried it;
  // done unsigned so the wrap is defined.
  uint32_t v = static_cast<uint32_t>(time(nullptr)) * 1000u;
  return static_cast<long>(static_cast<int32_t>(v));
}

struct tm TimeDurMs::getCurTm() {
  time_t now = time(nullptr);
  struct tm out;
  localtime_r(&now, &out);
  return out;
}

}  // namespace qvas
