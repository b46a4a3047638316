// Helpers of the hardware-identity tests: a fresh simulated board, a private log store, a
// scratch working directory, captured standard output and small file writers.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "baseplat_testing/log_capture.h"
#include "qvboard_testing/board_test_util.h"
#include "qves/log.h"

namespace hwtest {

using baseplat_testing::LogHas;
using qvboardtest::MakeTempDir;
using qvboardtest::NewBoardDir;
using qvboardtest::Slurp;
using qvboardtest::StdoutCapture;

inline void WriteFile(const std::string& path, const std::string& text)
{
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

inline void MakeDirs(const std::string& path)
{
  std::string cur;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || (path[i] == '/' && i > 0)) {
      mkdir(cur.c_str(), 0755);
    }
    if (i < path.size()) {
      cur += path[i];
    }
  }
}

// A private log store for this test process.
inline void LogInto(const std::string& dir)
{
  qves::LogSetStore(dir.c_str(), 1 << 20);
  qves::LogSetStderr(false);
  Log_DbgAllSetLevel(6);
}

}  // namespace hwtest
