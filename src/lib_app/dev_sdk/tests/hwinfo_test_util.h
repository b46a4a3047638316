// Helpers of the hardware-identity tests: a fresh simulated board, a private log store, a
// scratch working directory, captured standard output and small file writers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "qves/log.h"
#include "qvboard/qvboard.h"

namespace hwtest {

inline std::string MakeTempDir(const char* stem)
{
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
  char* d = mkdtemp(&tmpl[0]);
  if (d == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    return std::string();
  }
  return d;
}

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

inline std::string Slurp(const std::string& path)
{
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
    out.append(buf, n);
  }
  fclose(f);
  return out;
}

// Standard output of the process while it lives; Take() ends the capture.
class StdoutCapture {
 public:
  StdoutCapture()
  {
    fflush(stdout);
    char tmpl[] = "/tmp/hwcap.XXXXXX";
    fd_ = mkstemp(tmpl);
    if (fd_ >= 0) {
      unlink(tmpl);
      saved_ = dup(STDOUT_FILENO);
      dup2(fd_, STDOUT_FILENO);
    }
  }
  ~StdoutCapture() { Take(); }
  std::string Take()
  {
    if (saved_ >= 0) {
      fflush(stdout);
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
      saved_ = -1;
      lseek(fd_, 0, SEEK_SET);
      char buf[4096];
      ssize_t n;
      while ((n = read(fd_, buf, sizeof buf)) > 0) {
        text_.append(buf, size_t(n));
      }
      close(fd_);
      fd_ = -1;
    }
    return text_;
  }

 private:
  int fd_ = -1;
  int saved_ = -1;
  std::string text_;
};

// Texts of every record of the process's log store (set up by LogInto), oldest first.
inline std::vector<std::string> LogTexts()
{
  Log_FlushCache();
  Json::Value q;
  q["type"] = "hwtest";
  q["module"] = "TEST";
  q["body"]["type_mask"] = 0xFF;
  q["body"]["limit"] = 1000;
  Json::Value reply;
  std::vector<std::string> out;
  if (Log_SearchJson(q, reply) != 0) {
    return out;
  }
  for (const auto& r : reply["body"]["logs"]) {
    out.insert(out.begin(), r["text"].asString());
  }
  return out;
}

inline bool LogHas(const std::string& part)
{
  for (const auto& t : LogTexts()) {
    if (t.find(part) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A private log store for this test process.
inline void LogInto(const std::string& dir)
{
  qves::LogSetStore(dir.c_str(), 1 << 20);
  qves::LogSetStderr(false);
  Log_DbgAllSetLevel(6);
}

}  // namespace hwtest
