// Millisecond stopwatch used to time and log each processing step.
#pragma once

#include <cstdint>
#include <ctime>

#include "common/timing/debug_log_printer.h"

namespace qvas {

class TimeDurMs {
 public:
  TimeDurMs();       // start = lap = now
  ~TimeDurMs() {}
  void resetTime();  // start = lap = now

  // Whole milliseconds since the start; with `log`, also a WARNING line.
  int getDur(bool log = false);
  // Whole milliseconds since the last lap (or the start); with `log`, the lap line
  // "[name] use N ms" at `level`. Starts the next lap.
  int getLastDur(bool log = false, const char* name = "", LP_LEVEL_S level = LP_LEVEL_INFO);

  static uint64_t stead_now();  // monotonic clock, whole milliseconds
  static long sys_now();        // wall-clock seconds x 1000, wrapped to 32 bits
  static struct tm getCurTm();  // local broken-down time of the current second

 private:
  int64_t start_ns_;
  int64_t lap_ns_;
};

}  // namespace qvas
