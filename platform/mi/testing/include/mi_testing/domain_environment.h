// Every test process works in a media-memory domain of its own and removes it at the end, so
// tests run in parallel and leave nothing in /dev/shm.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "mi/mi_test.h"

namespace mi_testing {

class DomainEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    RemoveDomainsOfDeadTests();
    if (!getenv("MI_SHM_DOMAIN")) setenv("MI_SHM_DOMAIN", ("mit" + std::to_string(getpid())).c_str(), 1);
    mi_test::Reset();
  }

  // A test that crashed could not remove its domain: its objects go when the next test starts.
  static void RemoveDomainsOfDeadTests() {
    DIR* dir = opendir("/dev/shm");
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.compare(0, 3, "mit") != 0) continue;
      char* end = nullptr;
      long pid = strtol(name.c_str() + 3, &end, 10);
      if (pid <= 0 || !end || *end != '.') continue;
      if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
  }
  void TearDown() override { mi_test::DestroyDomain(); }
};

inline ::testing::Environment* const kDomainEnvironment =
    ::testing::AddGlobalTestEnvironment(new DomainEnvironment);

}  // namespace mi_testing
