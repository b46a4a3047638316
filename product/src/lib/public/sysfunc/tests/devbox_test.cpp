// The switches in a camera sandbox (scripts/devbox): the firmware's board-version folder at
// /mnt/app/exec/board_version/ and the user's file in /mnt/usr/ of the instance's state folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <json/value.h>

#include "json_helpers.h"
#include "sysfunc_test_util.h"

namespace {

using namespace sftest;

std::map<std::string, std::string> RunProbe(const fs::path& state, const fs::path& firmware,
                                             std::string* all, int* status) {
  const std::string cmd = std::string(LPR_DEVBOX) + " --state " + state.string() + " --firmware " +
                          firmware.string() + " -- env QV_BOARD_SIM=/tmp/qvboard " + SYSFUNC_PROBE + " 2>&1";
  std::map<std::string, std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof(line), p) != nullptr) {
    std::string l(line);
    *all += l;
    if (!l.empty() && l.back() == '\n') l.pop_back();
    const size_t eq = l.find('=');
    if (eq != std::string::npos && l.find(' ') == std::string::npos) out[l.substr(0, eq)] = l.substr(eq + 1);
  }
  *status = pclose(p);
  return out;
}

TEST(SysFuncDevbox, ProductFoldersInsideACameraSandbox) {
  if (geteuid() != 0 && system("unshare --user --map-root-user true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no namespaces for scripts/devbox here";
  }
  Scratch s("sysfunc_devbox");
  const fs::path firmware = s.path("firmware");
  const fs::path state = s.path("state");
  const std::string def =
      "{\"sys_func\":{\"two_develop\":0,\"ptz\":1,\"voice\":1},\"extern\":{\"product_type\":\"PT\"}}";
  WriteText(firmware / "board_version" / "0x301A.json", def);

  std::string all;
  int status = -1;
  auto out = RunProbe(state, firmware, &all, &status);
  ASSERT_EQ(status, 0) << all;
  EXPECT_EQ(out["init"], "0") << all;
  EXPECT_EQ(out["board"], "0x301A");
  EXPECT_EQ(out["two_develop"], "1");  // "MKG2" model of board 0x301A
  EXPECT_EQ(out["ptz"], "1");
  EXPECT_EQ(out["voice"], "1");
  EXPECT_EQ(out["product_type"], "PT");
  EXPECT_EQ(out["saved"], "1");
  EXPECT_EQ(out["merged_voice"], "0");
  EXPECT_EQ(out["merged_ptz"], "1");

  // The user's file landed in the instance's /mnt/usr; the firmware's file is untouched.
  Json::Value user;
  ASSERT_TRUE(Json::String2Json(ReadText(state / "usr" / "0x301A.json"), user)) << all;
  EXPECT_EQ(user["sys_func"]["voice"].asInt(), 0);
  EXPECT_EQ(user["extern"]["product_type"].asString(), "PT");
  EXPECT_EQ(ReadText(firmware / "board_version" / "0x301A.json"), def);
}

}  // namespace
