// Time texts in fixed layouts, and a named run-time statistic.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "ivs_result_info.h"

namespace qvr {

class CTimeTool {
 public:
  // Layouts of format() (local time; milliseconds as three digits).
  enum EFormat {
    TF_YMD_HMS = 0,         // 20240131 08:05:09
    TF_Y_M_D_HMS = 1,       // 2024-01-31 08:05:09
    TF_Y_M_D_U_HMS = 2,     // 2024_01_31 08:05:09
    TF_YMD_HMS_MS = 3,      // 20240131 08:05:09.007
    TF_Y_M_D_HMS_MS = 4,    // 2024-01-31 08:05:09.007
    TF_Y_M_D_U_HMS_MS = 5,  // 2024_01_31 08:05:09.007
    TF_Y_M_D = 6,           // 2024-01-31
    TF_Y_M_D_U = 7,         // 2024_01_31
    TF_HMS = 8,             // 08:05:09
    TF_HMS_MS = 9,          // 08:05:09.007
  };

  // The operations need no object; this only gives callers something to call them through.
  static CTimeTool* instance();

  // Milliseconds since the epoch in one of the layouts; empty for an unknown layout or a time
  // the C library's time_t cannot hold (after 2038-01-19 03:14:07 UTC where it has 32 bits).
  static std::string format(uint64_t ms, int layout);
  static std::string format(std::time_t seconds, int layout);
  static std::string format(const QV_TIMEVAL& tv, int layout);
  // The wall clock now.
  static QV_TIMEVAL getCurrentTime();
  // Local broken-down form of tv; all zero when time_t cannot hold it (as format() above).
  static _QvBDTime makeQvBDTime(const QV_TIMEVAL& tv);

 private:
  CTimeTool() = default;
};

// Total and average run time of a piece of work, logged now and then.
class CTimeStat {
 public:
  explicit CTimeStat(const std::string& name);

  void statBegin();
  // End of a run: adds its time and counts it.
  void statEnd();
  // Adds the time since statBegin without counting a run.
  void statEndNoInc();
  // Logs the figures when `interval` seconds have passed since the last dump.
  void dumpStatInfo(int interval);
  void clear();

  uint64_t total_ms() const { return total_ms_; }
  uint32_t runs() const { return runs_; }
  uint64_t begin_ms() const { return begin_ms_; }
  uint64_t end_ms() const { return end_ms_; }
  const std::string& name() const { return name_; }

 private:
  uint64_t total_ms_ = 0;
  uint32_t runs_ = 0;
  uint64_t begin_ms_ = 0;
  uint64_t end_ms_ = 0;
  std::string name_;
  std::time_t last_dump_ = 0;
};

}  // namespace qvr
