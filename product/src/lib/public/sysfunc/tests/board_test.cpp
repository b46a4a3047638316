// Switches and the device address on a simulated board (run through qvboard-sandbox).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "pub_tools.h"
#include "qvboard/qvboard.h"
#include "sys_func.h"
#include "sysfunc_test_util.h"

namespace {

using namespace sftest;

// A fresh simulated board for this test process.
bool FreshBoard() {
  const char* dir = qvboard_dir();
  if (dir == nullptr) return false;
  fs::remove_all(dir);
  return qvboard_prepare(dir) == 0;
}

TEST(SysFuncBoard, InitLoadsTheSwitchesOfTheBoardInTheDeviceBlock) {
  Scratch s("sysfunc_board");
  ASSERT_TRUE(FreshBoard()) << "run through qvboard-sandbox";
  qvboard_devinfo info;
  std::memset(&info, 0, sizeof(info));
  std::memcpy(info.oem, "ABCY5", 5);
  info.board_version = 0x4183;
  ASSERT_EQ(qvboard_devinfo_write(&info), 0);
  WriteText(s.path("fw/0x4183.json"),
            "{\"sys_func\":{\"two_develop\":0,\"ptz\":1,\"three_plate\":1},"
            "\"extern\":{\"product_name\":\"TFBSLTQwMDA=\"}}");

  auto f = qvr::SysFuncTestAccess::Make(s.path("fw/").string(), s.path("usr/").string());
  EXPECT_EQ(f->init(), 0);
  EXPECT_EQ(f->board_version, 0x4183u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->device_info) + 33), "ABCY5");
  EXPECT_EQ(f->two_develop, 1);  // "Y5" model of board 0x4183
  EXPECT_EQ(f->ptz, 1);
  EXPECT_EQ(f->plate_cnt, 3);
  EXPECT_EQ(f->product_name, "LPR-4000");
  EXPECT_TRUE(LogHas("hardware oem_info=ABCY5"));
  EXPECT_TRUE(LogHas("board version=0x4183, plateCnt=3"));
  EXPECT_TRUE(LogHas("ptz=1, talkback=1, voice=1,cloud_video:1, user_osd_ext:0"));
}

TEST(SysFuncBoard, InitFailsWhenTheDeviceBlockCannotBeRead) {
  Scratch s("sysfunc_board_fail");
  ASSERT_TRUE(FreshBoard()) << "run through qvboard-sandbox";
  ASSERT_EQ(qvboard_fault_set("open:qv_devinfo", ENOENT, 0), 0);
  auto f = qvr::SysFuncTestAccess::Make(s.path("fw/").string(), s.path("usr/").string());
  EXPECT_EQ(f->init(), -1);
  EXPECT_EQ(f->talkback, 0);
  EXPECT_EQ(f->board_version, 0u);
  EXPECT_TRUE(LogHas("Failed to obtain hardware info."));
}

TEST(PubToolsBoard, DeviceAddressOfTheWiredInterface) {
  if (std::getenv("QVBOARD_SANDBOXED") == nullptr) GTEST_SKIP() << "needs a private network";
  ASSERT_TRUE(FreshBoard());
  EXPECT_EQ(qvr::CPubTools::instance()->GetDeviceIp(), "");  // no eth0 yet
  ASSERT_EQ(std::system("ip link add eth0 type veth peer name peer0 && ip addr add 10.20.30.40/24 dev eth0 "
                        "&& ip link set peer0 up && ip link set eth0 up"),
            0);
  EXPECT_EQ(qvr::CPubTools::instance()->GetDeviceIp(), "10.20.30.40");
}

}  // namespace
