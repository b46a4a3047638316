// Helpers of the switch and utility tests: a scratch folder, files and the log store.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "qves/log.h"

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

// Records of this process's log store whose text contains `part`.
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

}  // namespace sftest
