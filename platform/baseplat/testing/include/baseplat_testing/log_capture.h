// This process's log lines in a store of their own, and searches of the process's log store.
#pragma once

#include <string>

#include <json/value.h>

#include "baseplat_testing/temp_dir.h"
#include "qves/log.h"

namespace baseplat_testing {

// While it lives, log lines go to a private store (and not to standard error); Text() reads
// back everything logged so far.
class LogCapture {
 public:
  LogCapture() {
    qves::LogSetStore(dir_.path().c_str(), 0);
    qves::LogSetStderr(false);
  }
  ~LogCapture() { qves::LogSetStderr(true); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() {
    Log_FlushCache();
    return ReadFile(dir_.path() + "/system.log.1") + ReadFile(dir_.path() + "/system.log");
  }

 private:
  TempDir dir_;
};

// How many records of this process's log store contain `part` in their text; -1 when the
// search fails.
inline int LogCount(const std::string& part) {
  Log_FlushCache();
  Json::Value q;
  q["type"] = "t";
  q["module"] = "t";
  q["body"]["type_mask"] = 0xFF;
  q["body"]["limit"] = 1000;
  q["body"]["keyword"] = part;
  Json::Value reply;
  if (Log_SearchJson(q, reply) != 0) return -1;
  return static_cast<int>(reply["body"]["logs"].size());
}

inline bool LogHas(const std::string& part) { return LogCount(part) > 0; }

}  // namespace baseplat_testing
