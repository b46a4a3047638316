// Helpers of the switch and utility tests: a scratch folder, files, JSON texts, the log store
// and fresh switch objects.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "../sys_func.h"
#include "baseplat_testing/log_capture.h"
#include "json_helpers.h"
#include "qves/log.h"

namespace qvr {
// Fresh switch objects for each case; the process-wide one stays untouched.
struct SysFuncTestAccess {
  static std::unique_ptr<CSysFunc> Make(const std::string& def, const std::string& user) {
    std::unique_ptr<CSysFunc> f(new CSysFunc());
    f->setCfgDirs(def, user);
    return f;
  }
};
}  // namespace qvr

namespace sftest {

namespace fs = std::filesystem;

// A private folder for one test, with a log store of its own inside.
class Scratch {
 public:
  explicit Scratch(const std::string& tag) {
    dir_ = fs::path(::testing::TempDir()) / (tag + "_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "log");
    qves::LogSetStore((dir_ / "log").c_str(), 1 << 20);
    qves::LogSetStderr(false);
  }
  ~Scratch() {
    Log_Deinit();
    fs::remove_all(dir_);
  }
  fs::path path(const std::string& rel = "") const { return rel.empty() ? dir_ : dir_ / rel; }

 private:
  fs::path dir_;
};

inline void WriteText(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A JSON text the test wrote itself; a test failure when it does not parse.
inline Json::Value Parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(Json::String2Json(text, v)) << text;
  return v;
}

using baseplat_testing::LogCount;
using baseplat_testing::LogHas;

}  // namespace sftest
