// Helpers of the account tests: a temporary folder, a store server on a free loopback port, a
// private log store, and a program run with an argument vector.
#pragma once

#include <string>

#include "baseplat_testing/log_capture.h"
#include "baseplat_testing/run_argv.h"
#include "baseplat_testing/store_server.h"
#include "baseplat_testing/temp_dir.h"

namespace accttest {

// TempDir, StoreServer, LogCapture, RunArgv, ReadFile and WriteFile.
using namespace baseplat_testing;

inline std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  return s;
}

}  // namespace accttest
