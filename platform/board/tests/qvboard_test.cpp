// The simulated board's device-node contracts, state files, scripted failures and tool.
#include "qvboard/qvboard.h"
#include "qvboard_testing/board_test_util.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <linux/watchdog.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qvboardtest::Shell;
using qvboardtest::Slurp;

struct Info {  // the GPIO driver's line description
    uint32_t major, minor, dir, type, group, bit, mux_count;
    uint32_t mux[6];
    uint32_t irq_enable, irq_id, irq_trigger;
};
static_assert(sizeof(Info) == 64, "line description");
struct Node {
    Info info;
    Node *next;
};

Node Line(uint32_t type, uint32_t minor, uint32_t dir, uint32_t bit)
{
    Node n;
    memset(&n, 0, sizeof n);
    n.info.type = type;
    n.info.minor = minor;
    n.info.dir = dir;
    n.info.bit = bit;
    return n;
}

class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = qvboardtest::NewBoardDir("qvbt");
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(qvboard_prepare(dir_.c_str()), 0);
    }
    std::string dir_;
};

}  // namespace

TEST_F(BoardTest, PrepareMakesDefaultsAndRecordingStubs)
{
    EXPECT_NE(Slurp(dir_ + "/proc/cmdline").find("mtdparts=nand0"), std::string::npos);
    int st = 0;
    Shell("PATH=" + dir_ + "/bin:$PATH reboot -f", &st);
    EXPECT_EQ(st, 0);
    EXPECT_NE(Slurp(dir_ + "/commands.log").find("reboot -f\n"), std::string::npos);
    char buf[4096];
    EXPECT_EQ(std::string(qvboard_map_path("/proc/cmdline", buf, sizeof buf)), dir_ + "/proc/cmdline");
    EXPECT_EQ(std::string(qvboard_map_path("/dev/ttyS1", buf, sizeof buf)), dir_ + "/dev/ttyS1");
    EXPECT_EQ(std::string(qvboard_map_path("/mnt/usr/etc/TZ", buf, sizeof buf)), "/mnt/usr/etc/TZ");
    EXPECT_EQ(qvboard_node_of("/dev/Pinctl"), QVBOARD_NODE_PINCTL);
    EXPECT_EQ(qvboard_node_of("/dev/ttyS1"), QVBOARD_NODE_NONE);
}

TEST_F(BoardTest, GpioDriverRegistersReadsAndDrives)
{
    int fd = qvboard_node_open(QVBOARD_NODE_PINCTL, O_RDWR);
    ASSERT_GE(fd, 0);
    Node usb = Line(8, 0, 0, 8), out = Line(1, 0, 0, 11), in = Line(0, 0, 1, 25), bt = Line(18, 0, 0, 17);
    usb.next = &out;
    out.next = &in;
    in.next = &bt;
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4700, &usb), 0);
    EXPECT_EQ(qvboard_gpio_registered_count(), 4);
    EXPECT_EQ(qvboard_gpio_get(8), 1) << "USB power starts high";
    EXPECT_EQ(qvboard_gpio_get(17), 1) << "Bluetooth reset starts high";
    EXPECT_EQ(qvboard_gpio_get(11), 0);
    // Known lines are skipped; a new one is added.
    Node extra = Line(1, 1, 0, 12);
    out.next = &extra;
    extra.next = nullptr;
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4700, &out), 0);
    EXPECT_EQ(qvboard_gpio_registered_count(), 5);

    ASSERT_EQ(qvboard_gpio_set(25, 1), 0);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4702, &in), 1);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4702, &out), -EINVAL) << "output";
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4703, &out), 0);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4704, &out), 0);
    qvboard_event ev[4];
    ASSERT_EQ(qvboard_gpio_history(11, ev, 4), 3);
    EXPECT_EQ(ev[1].value, 1);
    EXPECT_EQ(ev[2].value, 0);
    EXPECT_GT(ev[1].sec, 1600000000);
    // Driving an input does not change it; the read-back differs.
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4704, &in), -EINVAL);
    Node unknown = Line(3, 0, 0, 30);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4703, &unknown), -EINVAL);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4701, &out), -EINVAL);
    // Direction change: to input and back to output (level 0).
    out.info.dir = 1;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4705, &out), 0);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4702, &out), 0);
    out.info.dir = 0;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PINCTL, 0x4705, &out), 0);
    int dir = -1;
    ASSERT_EQ(qvboard_gpio_registered(11, nullptr, nullptr, nullptr, &dir), 1);
    EXPECT_EQ(dir, 0);
    // The last close releases every line.
    close(fd);
    qvboard_node_close(QVBOARD_NODE_PINCTL);
    EXPECT_EQ(qvboard_gpio_registered_count(), 0);
}

TEST_F(BoardTest, ScriptedFailuresCountDown)
{
    ASSERT_EQ(qvboard_fault_set("ioctl:msys", 5, 2), 0);
    int32_t t = 0;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MSYS, 0x5378, &t), -5);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MSYS, 0x5378, &t), -5);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MSYS, 0x5378, &t), 0);
    EXPECT_EQ(t, 50);
    ASSERT_EQ(qvboard_fault_set("open:rtc0", 19, 0), 0);
    EXPECT_EQ(qvboard_node_open(QVBOARD_NODE_RTC, O_RDONLY), -19);
    EXPECT_EQ(qvboard_node_open(QVBOARD_NODE_RTC, O_RDONLY), -19) << "no count: every time";
    ASSERT_EQ(qvboard_fault_clear("open:rtc0"), 0);
    int fd = qvboard_node_open(QVBOARD_NODE_RTC, O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(qvboard_fault_set("../escape", 1, 0), -EINVAL);
}

TEST_F(BoardTest, WatchdogIsSingleOpenAndRecordsRequests)
{
    int fd = qvboard_node_open(QVBOARD_NODE_WATCHDOG, O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(qvboard_node_open(QVBOARD_NODE_WATCHDOG, O_RDWR), -EBUSY);
    int secs = 30;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_WATCHDOG, WDIOC_SETTIMEOUT, &secs), 0);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_WATCHDOG, WDIOC_KEEPALIVE, &secs), 0);
    int got = 0;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_WATCHDOG, WDIOC_GETTIMEOUT, &got), 0);
    EXPECT_EQ(got, 30);
    close(fd);
    qvboard_node_close(QVBOARD_NODE_WATCHDOG);
    fd = qvboard_node_open(QVBOARD_NODE_WATCHDOG, O_RDWR);
    EXPECT_GE(fd, 0);
    close(fd);
    std::string log = Slurp(dir_ + "/watchdog.log");
    EXPECT_NE(log.find("timeout 30\n"), std::string::npos);
    EXPECT_NE(log.find(" feed\n"), std::string::npos);
}

TEST_F(BoardTest, PanTiltHeadFollowsRequests)
{
    unsigned char cfg[364] = {};
    uint32_t count = 3;
    memcpy(cfg, &count, 4);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4404, cfg), -EINVAL);
    count = 1;
    memcpy(cfg, &count, 4);
    uint32_t ud = 530, lr = 180, dirs = 126;
    memcpy(cfg + 28, &ud, 4);
    memcpy(cfg + 32, &lr, 4);
    memcpy(cfg + 68, &dirs, 4);
    int32_t saved[8] = {0, 100, 0, 40, 0, 0, 0, 0};
    FILE *f = fopen((dir_ + "/pantilt_pos.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(saved, sizeof saved, 1, f);
    fclose(f);
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4404, cfg), 0);
    qvboard_pantilt_head h;
    ASSERT_EQ(qvboard_pantilt_get(0, &h), 0);
    EXPECT_EQ(h.configured, 1);
    EXPECT_EQ(h.ud_pos, 100);
    EXPECT_EQ(h.lr_pos, 40);
    EXPECT_EQ(h.keep_ms_ud, 500);

    int32_t up[3] = {0, 2, 1000};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, up), 0);
    int32_t left[3] = {0, 16, 15};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, left), 0);
    ASSERT_EQ(qvboard_pantilt_get(0, &h), 0);
    EXPECT_EQ(h.ud_pos, 530) << "stops at the end of travel";
    EXPECT_EQ(h.lr_pos, 25);
    int32_t both[3] = {0, 6, 1};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, both), -EIO);
    int32_t other_head[3] = {1, 2, 1};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, other_head), -EIO);
    int32_t keep[3] = {0, 32, 0};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4402, keep), 0);
    int32_t keeptime[2] = {0, 1500};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4401, keeptime), 0);
    ASSERT_EQ(qvboard_pantilt_get(0, &h), 0);
    EXPECT_EQ(h.keep_lr, 32);
    EXPECT_EQ(h.keep_ms_lr, 1500);
    int32_t head = 0;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4403, &head), 0);
    ASSERT_EQ(qvboard_pantilt_get(0, &h), 0);
    EXPECT_EQ(h.ud_pos, 265);
    EXPECT_EQ(h.lr_pos, 90);
    EXPECT_EQ(h.keep_lr, 0);
    EXPECT_EQ(h.resets, 1);
    // Any step count the caller sends stops at the ends of travel (no wrap-around).
    int32_t far_up[3] = {0, 2, INT32_MAX};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, far_up), 0);
    int32_t back_left[3] = {0, 16, INT32_MIN};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4400, back_left), 0);
    ASSERT_EQ(qvboard_pantilt_get(0, &h), 0);
    EXPECT_EQ(h.ud_pos, 530);
    EXPECT_EQ(h.lr_pos, 180);
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_PANTILT, 0x4499, &head), -EPERM);
}

TEST_F(BoardTest, MotorRtcAndDeviceInformation)
{
    uint32_t info[3] = {};
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MOTOR, 19, info), 0);
    EXPECT_EQ(info[0], 2u);
    int32_t req[4] = {1, 2, 300, 0};
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MOTOR, 3, req), 0);
    EXPECT_EQ(req[3], 300);
    int32_t q[4] = {1, 2, 0, 0};
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MOTOR, 1, q), 0);
    EXPECT_EQ(q[3], 300);
    int32_t bad[4] = {2, 2, 1, 0};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_MOTOR, 3, bad), -EINVAL);

    struct rtc_time rt = {};
    rt.tm_year = 2031 - 1900;
    rt.tm_mon = 5;
    rt.tm_mday = 7;
    rt.tm_hour = 8;
    rt.tm_min = 9;
    rt.tm_sec = 10;
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_RTC, RTC_SET_TIME, &rt), 0);
    struct rtc_time back = {};
    ASSERT_EQ(qvboard_node_ioctl(QVBOARD_NODE_RTC, RTC_RD_TIME, &back), 0);
    EXPECT_EQ(back.tm_year, rt.tm_year);
    EXPECT_EQ(back.tm_mday, 7);
    EXPECT_EQ(back.tm_hour, 8);
    EXPECT_LE(back.tm_min * 60 + back.tm_sec - (9 * 60 + 10), 2);
    rt.tm_mon = 12;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_RTC, RTC_SET_TIME, &rt), -EINVAL);

    EXPECT_EQ(qvboard_node_open(QVBOARD_NODE_DEVINFO, O_RDWR), -ENOENT) << "no area written yet";
    std::vector<unsigned char> area(768);
    for (size_t i = 0; i < area.size(); ++i) {
        area[i] = uint8_t(i);
    }
    ASSERT_EQ(qvboard_devinfo_write_raw(area.data(), area.size()), 0);
    unsigned char buf[768] = {};
    struct {
        uint32_t type, offset, length, reserved;
        uint64_t buffer;
    } r = {0, 700, 100, 0, reinterpret_cast<uintptr_t>(buf)};
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_DEVINFO, QVBOARD_DEVINFO_READ, &r), 68) << "what is left";
    EXPECT_EQ(buf[0], uint8_t(700));
    r.type = 1;
    EXPECT_EQ(qvboard_node_ioctl(QVBOARD_NODE_DEVINFO, QVBOARD_DEVINFO_READ, &r), -EINVAL);
}

TEST_F(BoardTest, ToolWritesTheDeviceAreaAndInspectsLines)
{
    const std::string tool = qvboardtest::BoardTool();
    ASSERT_FALSE(tool.empty());
    int st = 0;
    Shell(tool + " devinfo --board 0x4004 --mac 00:1c:27:ab:cd:ef --serial 0011223344556677 "
               "--batch 123456789 --oem ACME --hwver 0x0102",
        &st);
    ASSERT_EQ(st, 0);
    std::string a = Slurp(dir_ + "/devinfo.bin");
    ASSERT_EQ(a.size(), 768u);
    EXPECT_EQ(uint8_t(a[8]), 0x00);
    EXPECT_EQ(uint8_t(a[13]), 0xef);
    EXPECT_EQ(uint8_t(a[14]), 0x00);
    EXPECT_EQ(uint8_t(a[21]), 0x77);
    EXPECT_EQ(a[22], 1);
    EXPECT_EQ(a[30], 9);
    EXPECT_EQ(a.substr(33, 4), "ACME");
    EXPECT_EQ(uint8_t(a[40]), 0x02);
    EXPECT_EQ(uint8_t(a[52]), 0x04);
    EXPECT_EQ(uint8_t(a[53]), 0x40);

    Shell(tool + " devinfo --board 0x301A --size 700", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(Slurp(dir_ + "/devinfo.bin").size(), 700u);

    for (const char *bad : {" devinfo --board 0x4004 --mac 00-1c-27-ab-cd-ef", " devinfo --board 0x4004 --batch 12x",
                            " devinfo --mac 00:1c:27:ab:cd:ef", " gpio set 1 2", " nonsense"}) {
        Shell(tool + bad + " 2>/dev/null", &st);
        EXPECT_NE(st, 0) << bad;
    }
    Shell(tool + " gpio set 25 1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(qvboard_gpio_get(25), 1);
    EXPECT_EQ(Shell(tool + " gpio get 25", &st), "1\n");
    Shell(tool + " fault set ioctl:Pinctl:4700 22 1", &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(Slurp(dir_ + "/faults/ioctl:Pinctl:4700"), "22 1\n");
    Shell(tool + " -d " + dir_ + "/other prepare", &st);
    EXPECT_EQ(st, 0);
    struct stat sb;
    EXPECT_EQ(stat((dir_ + "/other/bin/reboot").c_str(), &sb), 0);
}
