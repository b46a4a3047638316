// Helpers of the parameter tests: a configuration store served inside the test, installed as the
// library's store, and a way to read the library's log lines.
#pragma once

#include <unistd.h>

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "baseplat_testing/store_server.h"
#include "baseplat_testing/temp_dir.h"
#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_kvdb.h"

namespace platesense_test {

// A store server on a free loopback port whose "kvdb" client the parameter sets use.
class PrmStoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    ASSERT_TRUE(server_.Start());
    qvas::SetAlgKvdbClient(server_.Client("kvdb"));
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_DEBUG);
  }
  void TearDown() override {
    qvas::SetAlgKvdbClient(cache::KvdbClient::Ptr());
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_ERROR);
  }

  // The stored value of `key` as an independent client sees it; "<absent>" when missing.
  std::string Stored(const std::string& key) {
    std::string v;
    return server_.Client("kvdb")->Get(key, v) ? v : std::string("<absent>");
  }

  baseplat_testing::TempDir tmp_;
  baseplat_testing::StoreServer server_{tmp_.path()};
};

// Folder of the running test program; the tree's other programs (kvctl) are built beside it.
inline std::string ProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

}  // namespace platesense_test
