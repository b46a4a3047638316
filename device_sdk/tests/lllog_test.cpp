/* Low-level log counters left in files by the kernel and the start-up scripts. */
#include "QvDeviceSDK_TTY.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <gtest/gtest.h>

namespace {

using famtest::Slurp;
using famtest::WriteFile;

class LowLevelLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        if (famtest::Shell("stat -f -c %T /tmp").find("tmpfs") == std::string::npos) {
            GTEST_SKIP() << "/tmp is not private here";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        linkdown_ = famtest::SimDir() + "/proc/qv_eth_linkdown_count";
    }
    std::string linkdown_;
};

TEST_F(LowLevelLogTest, LinkDownCountIsReadAndReset)
{
    WriteFile(linkdown_, "17\n");
    QvLowLevelLog out[6] = {};
    out[0].value = 99;
    ASSERT_EQ(QV_DeviceSDK_Get_LowLevel_Log(0, out), 0);
    EXPECT_EQ(out[0].id, 17);
    EXPECT_EQ(out[0].value, 99) << "only the first int32 is written";
    EXPECT_EQ(Slurp(linkdown_), "17\n0\n") << "the counter got its reset";

    unlink(linkdown_.c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(0, out), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("/proc/qv_eth_linkdown_count open err"), std::string::npos) << log;

    WriteFile(linkdown_, "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(0, out), -1);
    log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(" /proc/qv_eth_linkdown_count read err"), std::string::npos) << log;
}

TEST_F(LowLevelLogTest, PartitionResultsAnsweredOncePerProcess)
{
    QvLowLevelLog out[6];
    // Missing file: refused without using up the one answer.
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(1, out), -1);
    // An empty line is refused too.
    WriteFile(QV_LLLOG_PART_MOUNT_FILE, "\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(1, out), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("part mount log file format err"), std::string::npos) << log;

    WriteFile(QV_LLLOG_PART_MOUNT_FILE, "0,1,0,-1,0,3\n");
    memset(out, 0x55, sizeof out);
    ASSERT_EQ(QV_DeviceSDK_Get_LowLevel_Log(1, out), 0);
    const int want[6] = {0, 1, 0, -1, 0, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].id, i);
        EXPECT_EQ(out[i].value, want[i]) << i;
    }
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(1, out), -1) << "a second request in one process";
}

TEST_F(LowLevelLogTest, PartitionLineWithFewerNumbers)
{
    WriteFile(QV_LLLOG_PART_MOUNT_FILE, "5 6\n");
    QvLowLevelLog out[6];
    memset(out, 0x55, sizeof out);
    ASSERT_EQ(QV_DeviceSDK_Get_LowLevel_Log(1, out), 0);
    const int want[6] = {5, 6, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].id, i);
        EXPECT_EQ(out[i].value, want[i]) << i;
    }
}

TEST_F(LowLevelLogTest, UserBackupActionIsReadAndCleared)
{
    WriteFile(QV_LLLOG_USR_BACKUP_FILE, "12\n");
    QvLowLevelLog out[1] = {};
    ASSERT_EQ(QV_DeviceSDK_Get_LowLevel_Log(2, out), 0);
    EXPECT_EQ(out[0].id, 12);
    EXPECT_EQ(Slurp(QV_LLLOG_USR_BACKUP_FILE), std::string("0\0\0\0", 4));

    unlink(QV_LLLOG_USR_BACKUP_FILE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(2, out), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("/tmp/usrB_Log_file.txt open err"), std::string::npos) << log;
}

TEST_F(LowLevelLogTest, UnknownKindOrNoOutput)
{
    QvLowLevelLog out[6];
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(3, out), -1);
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(-1, out), -1);
    WriteFile(QV_LLLOG_USR_BACKUP_FILE, "1");
    EXPECT_EQ(QV_DeviceSDK_Get_LowLevel_Log(2, nullptr), -1);
    EXPECT_EQ(Slurp(QV_LLLOG_USR_BACKUP_FILE), "1");
}

} // namespace
