// Helpers shared by the shared-memory tests.
//
// Every test process moves into its own System V IPC namespace before main
// (as root), so tests running in parallel never see each other's segments and
// the daemons' fixed keys can be used.  Without that, tests that need fixed
// keys skip and the others use keys derived from the process id.
#pragma once

#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shmc/shm_alloc.h"

namespace fctest {

inline bool& PrivateIpc() {
  static bool value = [] { return unshare(CLONE_NEWIPC) == 0; }();
  return value;
}

// Runs at load time, before any test creates a segment.
static const bool kPrivateIpcAtStart = PrivateIpc();

#define FCTEST_REQUIRE_PRIVATE_IPC()                                                  \
  do {                                                                                \
    if (!::fctest::PrivateIpc()) GTEST_SKIP() << "needs its own IPC namespace (root)"; \
  } while (0)

// A segment name of this test process: n picks one of 256.
inline std::string TestKey(unsigned n) {
  unsigned base = PrivateIpc() ? 0x7A000000u : 0x7B000000u + ((static_cast<unsigned>(getpid()) & 0xFFFFu) << 8);
  char buf[32];
  snprintf(buf, sizeof(buf), "0x%x", base + (n & 0xFFu));
  return buf;
}

// A base name for containers that append one or two digits to it (hash
// maps, key-value stores): "0x7A04" gives "0x7A040", "0x7A0410" and so on.
inline std::string TestBase(unsigned n) {
  unsigned v = PrivateIpc() ? 0x7A00u + (n & 0xFFu)
                            : 0x700000u + ((static_cast<unsigned>(getpid()) & 0xFFFu) << 8) + (n & 0xFFu);
  char buf[32];
  snprintf(buf, sizeof(buf), "0x%X", v);
  return buf;
}

// Removes the named segments when it goes out of scope.
class SegmentGuard {
 public:
  SegmentGuard() = default;
  explicit SegmentGuard(std::vector<std::string> names) : names_(std::move(names)) {}
  ~SegmentGuard() {
    for (const auto& n : names_) shmc::RemoveSegment(n);
  }
  void Add(const std::string& name) { names_.push_back(name); }

 private:
  std::vector<std::string> names_;
};

// Runs fn in a child process; returns its pid.  The child's exit code is fn's
// result (gtest failures inside the child are turned into a non-zero code).
inline pid_t Spawn(const std::function<int()>& fn) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = fn();
    if (::testing::Test::HasFailure() && rc == 0) rc = 99;
    fflush(nullptr);
    _exit(rc);
  }
  return pid;
}

// Zeroed memory shared with the children forked after this call (test
// coordination only: progress counters, flags).
template <class T>
T* SharedScratch() {
  void* p = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<T*>(p);
}

// Exit code of a child, or -1 when it did not exit normally.
inline int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace fctest
