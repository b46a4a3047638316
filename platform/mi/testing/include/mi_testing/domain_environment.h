// Every test process works in a media-memory domain of its own and removes it at the end, so
// tests run in parallel and leave nothing in /dev/shm.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mi/mi_test.h"

namespace mi_testing {

class DomainEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!getenv("MI_SHM_DOMAIN")) setenv("MI_SHM_DOMAIN", ("mit" + std::to_string(getpid())).c_str(), 1);
    mi_test::Reset();
  }
  void TearDown() override { mi_test::DestroyDomain(); }
};

inline ::testing::Environment* const kDomainEnvironment =
    ::testing::AddGlobalTestEnvironment(new DomainEnvironment);

}  // namespace mi_testing
