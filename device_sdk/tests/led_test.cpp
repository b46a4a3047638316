// LED family on the simulated board: lamp tables per board, PWM fill lights, level-line fill
// lights, colour LEDs with twin roles, and the external fill-light frames on a serial line.
#include "QvDeviceSDK_Gpio.h"
#include "QvDeviceSDK_Led.h"
#include "QvDeviceSDK_init.h"
#include "devsdk_test_util.h"
#include "qvdev_board.h"
#include "qvdev_io.h"
#include "qvdev_led.h"

#include <atomic>
#include <pty.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <vector>

using namespace devsdktest;

namespace {

class LedTest : public devsdktest::GpioBoardTest {
protected:
    void Reset() override
    {
        QV_DeviceSDK_LED_Release();
        devsdktest::ResetGpioState();
    }
};

using L = std::vector<int>;

// Lamps per layout as kind/index/max/colours/mode, from the board documentation.
struct Lamp {
    uint32_t kind, index, max, colours, mode;
    bool operator==(const Lamp &o) const
    {
        return kind == o.kind && index == o.index && max == o.max && colours == o.colours && mode == o.mode;
    }
};
std::vector<Lamp> ExpectedLamps(int layout)
{
    switch (layout) {
    case 1: return {{2, 0, 100, 0, 1}, {1, 0, 1, 0, 0}};
    case 2: return {{2, 0, 3, 0, 0}, {1, 0, 1, 0, 0}, {7, 0, 1, 0, 0}};
    case 3: return {{2, 0, 3, 0, 0}, {1, 0, 1, 0, 0}};
    case 4: return {{2, 0, 2, 0, 0}, {1, 0, 1, 0, 0}, {7, 0, 1, 0, 0}};
    case 5: return {{2, 0, 100, 0, 1}, {3, 0, 1, 223, 0}, {3, 1, 1, 223, 0}, {1, 0, 1, 0, 0}, {4, 0, 1, 0, 0}};
    case 6: return {{2, 0, 100, 0, 1}};
    case 7: return {{2, 0, 100, 0, 1}, {2, 1, 100, 0, 1}};
    default: return {};
    }
}

}  // namespace

TEST_F(LedTest, EveryBoardGetsItsLampTable)
{
    for (size_t i = 0; i < QVDEV_BOARD_COUNT; ++i) {
        const qvdev_board *b = qvdev_board_at(i);
        std::string err = InChild([b]() -> std::string {
            FreshBoard();
            StdoutCapture cap;
            QVLedInfo *t = QV_DeviceSDK_LED_Init(b->code);
            std::string out = cap.Take();
            char banner[64];
            snprintf(banner, sizeof banner, "BoardVersion : 0x%x\n", b->code);
            if (out.find(banner) == std::string::npos) {
                return "no banner";
            }
            std::vector<Lamp> want = ExpectedLamps(b->led_layout);
            if (want.empty()) {
                return t == nullptr ? "" : "unknown code accepted";
            }
            if (t == nullptr) {
                return "init failed";
            }
            std::vector<Lamp> got;
            for (uint32_t k = 0; k < t->count; ++k) {
                got.push_back({t->entry[k].kind, t->entry[k].index, t->entry[k].max_level, t->entry[k].colours,
                               t->state[k].mode});
            }
            if (!(got == want)) {
                return "lamps differ";
            }
            bool pwm = false;
            for (const Lamp &l : want) {
                pwm = pwm || (l.kind == 2 && l.mode == 1);
            }
            if (pwm != (qvdev_led_pwm_fd() >= 0)) {
                return "PWM device state";
            }
            if (pwm && qvboard_pwm_board() != int64_t(b->code)) {
                return "board not announced";
            }
            return "";
        });
        EXPECT_EQ(err, "") << std::hex << b->code;
    }
}

TEST_F(LedTest, PwmFillLightsRecordWhatWasSet)
{
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x4088), nullptr);
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 1, 60, 0), 0);
    EXPECT_EQ(qvboard_pwm_duty(1), 60);
    EXPECT_EQ(qvboard_pwm_duty(0), -1);
    int v = -1, e = -1;
    EXPECT_EQ(QV_DeviceSDK_GetLed(2, 1, &v, &e), 0);
    EXPECT_EQ(v, 60);
    EXPECT_EQ(e, 0);

    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, 50, 7), 0);
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, 101, 0), -1);
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, -1, 0), -1);
    ASSERT_EQ(qvboard_fault_set("ioctl:Qvpwm_led:4c01", 5, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, 80, 0), -1) << "driver refusal";
    EXPECT_EQ(QV_DeviceSDK_GetLed(2, 0, &v, &e), 0);
    EXPECT_EQ(v, 50) << "failed requests leave the recorded value";
    EXPECT_EQ(e, 7);
    EXPECT_EQ(qvboard_pwm_duty(0), 50);

    QV_DeviceSDK_LED_Release();
    EXPECT_EQ(qvdev_led_pwm_fd(), -1);
    EXPECT_EQ(QV_DeviceSDK_GetLed(2, 0, &v, &e), -1);
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x4088), nullptr);
    EXPECT_EQ(QV_DeviceSDK_GetLed(2, 0, &v, &e), 0);
    EXPECT_EQ(v, 0) << "values are lost with the table";
}

TEST_F(LedTest, LevelLineFillLightsByBoard)
{
    struct Case {
        uint32_t board;
        int value;
        int rc;
        L l40, l41, l42;  // levels after the initial 0
    } cases[] = {
        {0x3020, 2, 0, {0, 0}, {0, 1}, {0, 0}},
        {0x3020, 3, 0, {0, 0}, {0, 0}, {0, 1}},
        {0x3020, 4, -1, {0}, {0}, {0}},
        {0x3020, 0, 0, {0, 0}, {0, 0}, {0, 0}},
        {0x301E, 1, 0, {0, 1}, {0, 0}, {0, 0}},
        {0x30DA, 2, 0, {0, 1}, {0, 1}, {}},
        {0x30DA, 1, 0, {0, 1}, {0, 0}, {}},
        {0x30DA, 0, 0, {0, 0}, {0, 0}, {}},  // no third line on this board
    };
    for (const Case &c : cases) {
        std::string err = InChild([&c]() -> std::string {
            FreshBoard();
            QvDeviceSDK_VerUsed = int32_t(c.board);
            StdoutCapture cap;
            if (QV_DeviceSDK_LED_Init(c.board) == nullptr) {
                return "init";
            }
            if (QV_DeviceSDK_SetLed(2, 0, c.value, 0) != c.rc) {
                return "result";
            }
            if (Levels(40) != c.l40 || Levels(41) != c.l41) {
                return "lines 40/41";
            }
            return Levels(42) == c.l42 ? "" : "line 42";
        });
        EXPECT_EQ(err, "") << std::hex << c.board << " value " << std::dec << c.value;
    }
}

TEST_F(LedTest, LevelFillWithoutEnableLineFails)
{
    // A level-line lamp on a board whose level rules need the enable line, which no layout has.
    QvDeviceSDK_VerUsed = 0x301A;
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x3020), nullptr);
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, 1, 0), -1);
    EXPECT_NE(cap.Take().find("cant find type = 13"), std::string::npos);
}

TEST_F(LedTest, ColourLedFollowsTwinRoles)
{
    QvDeviceSDK_VerUsed = 0x4004;
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x4004), nullptr);
    // LED 0 lines (minor 1, 2, 4): 22, 107, 108; LED 2: 48, 114, 49.
    ASSERT_EQ(qvboard_gpio_set(9, 1), 0);
    ASSERT_EQ(qvboard_gpio_set(113, 1), 0);
    {
        StdoutCapture cap;
        EXPECT_EQ(QV_DeviceSDK_SetLed(3, 0, 1, 8), 0);
        EXPECT_NE(cap.Take().find("bit_val1: 1 bit_val2: 1\n"), std::string::npos);
    }
    EXPECT_EQ(Levels(22), (L{0, 0}));
    EXPECT_EQ(Levels(107), (L{0, 0}));
    EXPECT_EQ(Levels(108), (L{0, 0}));
    EXPECT_EQ(Levels(48), (L{0, 1}));
    EXPECT_EQ(Levels(114), (L{0, 1}));
    EXPECT_EQ(Levels(49), (L{0, 0}));
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 0, 1, 32), -1) << "code 32 is not offered";
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 0, 1, 24), -1) << "not a colour";
    int v, e;
    EXPECT_EQ(QV_DeviceSDK_GetLed(3, 0, &v, &e), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(e, 8);

    // Single lamp: the LED's own lines.
    ASSERT_EQ(qvboard_gpio_set(113, 0), 0);
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 1, 1, 128), 0);
    EXPECT_EQ(Levels(21), (L{0, 1}));
    EXPECT_EQ(Levels(60), (L{0, 0}));
    EXPECT_EQ(Levels(111), (L{0, 1}));
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 1, 0, 128), 0) << "value 0 switches off whatever the code";
    EXPECT_EQ(Levels(21), (L{0, 1, 0}));

    // A role input the driver cannot read.
    ASSERT_EQ(qvboard_fault_set("ioctl:Pinctl:4702", 22, 1), 0);
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 0, 1, 1), -1);
    EXPECT_NE(cap.Take().find("not support"), std::string::npos);
}

TEST_F(LedTest, ColourLedOutsideTwinBoardsWritesItsThreeLines)
{
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x4004), nullptr);
    QvDeviceSDK_VerUsed = 0;
    EXPECT_EQ(QV_DeviceSDK_SetLed(3, 0, 1, 64), 0);
    EXPECT_EQ(Levels(22), (L{0, 0}));
    EXPECT_EQ(Levels(107), (L{0, 1}));
    EXPECT_EQ(Levels(108), (L{0, 1}));
}

TEST_F(LedTest, GpioLampsAndRefusals)
{
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x4004), nullptr);
    EXPECT_EQ(QV_DeviceSDK_SetLed(1, 0, 1, 0), 0);
    EXPECT_EQ(QV_DeviceSDK_SetLed(4, 0, 1, 0), 0);
    EXPECT_EQ(Levels(7), (L{0, 1}));
    EXPECT_EQ(Levels(112), (L{0, 1}));
    EXPECT_EQ(QV_DeviceSDK_SetLed(1, 0, 2, 0), -1) << "above the maximum";
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_SetLed(9, 0, 1, 0), -1);
    std::string out = cap.Take();
    EXPECT_NE(out.find("get ledinfo failed"), std::string::npos);
    EXPECT_NE(out.find("{FILE:QvDeviceSDK_Led.cpp FUNC:QV_DeviceSDK_SetLed"), std::string::npos);
    int v, e;
    EXPECT_EQ(QV_DeviceSDK_GetLed(9, 0, &v, &e), -1);
}

TEST_F(LedTest, WithoutTableEverythingFails)
{
    std::string err = InChild([]() -> std::string {
        StdoutCapture cap;
        if (QV_DeviceSDK_LED_Init(0x1234) != nullptr) {
            return "unknown code accepted";
        }
        if (QV_DeviceSDK_SetLed(2, 0, 1, 0) != -1) {
            return "set without table";
        }
        return cap.Take().find("QVLedInfo not init") == std::string::npos ? "no log" : "";
    });
    EXPECT_EQ(err, "");

    ASSERT_EQ(qvboard_fault_set("open:Qvpwm_led", 2, 1), 0);
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_LED_Init(0x301A), nullptr);
    EXPECT_NE(cap.Take().find("open /dev/Qvpwm_led err"), std::string::npos);
    EXPECT_EQ(QV_DeviceSDK_SetLed(2, 0, 1, 0), -1);
    int v, e;
    EXPECT_EQ(QV_DeviceSDK_GetLed(8, 0, &v, &e), -1);
}

TEST_F(LedTest, ExternalFillLightNeedsAFillLightPort)
{
    ASSERT_NE(QV_DeviceSDK_LED_Init(0x301A), nullptr);
    int v = 0;
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_GetLed(8, 0, &v, nullptr), -1);
    EXPECT_NE(cap.Take().find("_get_extfill_ttyFd err"), std::string::npos);
}

// ---- external fill-light frames on a pseudo-terminal --------------------------------------------

namespace {

class Pty {
public:
    Pty()
    {
        struct termios t;
        memset(&t, 0, sizeof t);
        cfmakeraw(&t);
        EXPECT_EQ(openpty(&master, &slave, nullptr, &t, nullptr), 0);
    }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    void FromSlave(const std::vector<uint8_t> &bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // What the SDK wrote so far: reads until `want` bytes came or the line stays quiet for a while
    // (a pty hands the bytes over in pieces under load).
    std::string ToSlaveSoFar(size_t want)
    {
        std::string got;
        char buf[256];
        struct pollfd pfd = {master, POLLIN, 0};
        while (got.size() < want && poll(&pfd, 1, 2000) > 0) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, size_t(n));
        }
        return got;
    }
    int master = -1, slave = -1;
};

std::vector<uint8_t> Reply(uint8_t cmd, uint8_t addr, uint8_t datum)
{
    std::vector<uint8_t> f = {0xBB, cmd, addr, datum, 0, 0, 0, 0x66};
    unsigned s = 0;
    for (int i = 0; i < 6; ++i) {
        s += f[i];
    }
    f[6] = uint8_t(s);
    return f;
}

// A fill-light unit at address 5 answering on the master side; records the frames it got.
class FakeUnit {
public:
    FakeUnit(int fd, uint8_t state, uint8_t level) : fd_(fd), state_(state), level_(level)
    {
        thr_ = std::thread([this] { Run(); });
    }
    ~FakeUnit()
    {
        stop_ = true;
        thr_.join();
    }
    std::vector<std::vector<uint8_t>> frames;

private:
    void Run()
    {
        std::vector<uint8_t> buf;
        while (!stop_) {
            fd_set rd;
            FD_ZERO(&rd);
            FD_SET(fd_, &rd);
            struct timeval tv = {0, 20000};
            if (select(fd_ + 1, &rd, nullptr, nullptr, &tv) <= 0) {
                continue;
            }
            uint8_t b[64];
            ssize_t n = read(fd_, b, sizeof b);
            if (n <= 0) {
                continue;
            }
            buf.insert(buf.end(), b, b + n);
            while (buf.size() >= 8) {
                std::vector<uint8_t> f(buf.begin(), buf.begin() + 8);
                buf.erase(buf.begin(), buf.begin() + 8);
                frames.push_back(f);
                std::vector<uint8_t> r;
                switch (f[1]) {
                case 0xAA: r = Reply(0xAA, 5, 0); break;
                case 0xCA: r = Reply(0xCA, 5, 0); break;
                case 0xB1: r = Reply(0xB1, 5, state_); break;
                case 0xB2: r = Reply(0xB2, 5, level_); break;
                default: break;
                }
                if (!r.empty()) {
                    ssize_t w = write(fd_, r.data(), r.size());
                    (void)w;
                }
            }
        }
    }
    int fd_;
    uint8_t state_, level_;
    std::atomic<bool> stop_{false};
    std::thread thr_;
};

}  // namespace

TEST_F(LedTest, SlaveFrameParsing)
{
    Pty p;
    uint8_t rsp[8];
    // Three stray bytes before the start byte are skipped.
    p.FromSlave({0x01, 0x02, 0x03});
    p.FromSlave(Reply(0xB2, 9, 42));
    ASSERT_EQ(qvdev_extfill_recv_fd(p.slave, rsp), 0);
    EXPECT_EQ(rsp[1], 0xB2);
    EXPECT_EQ(rsp[2], 9);
    EXPECT_EQ(rsp[3], 42);

    // A command byte above 0xCA fails at once, leaving the rest unread.
    std::vector<uint8_t> bad = Reply(0xCB, 1, 1);
    p.FromSlave(bad);
    EXPECT_EQ(qvdev_extfill_recv_fd(p.slave, rsp), -1);
    int waiting = 0;
    ioctl(p.slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 6);
    tcflush(p.slave, TCIFLUSH);

    // A wrong sum fails after the frame has been read; so does a wrong end byte.
    std::vector<uint8_t> sum = Reply(0xB1, 1, 1);
    sum[6] ^= 0xFF;
    p.FromSlave(sum);
    EXPECT_EQ(qvdev_extfill_recv_fd(p.slave, rsp), -1);
    std::vector<uint8_t> end = Reply(0xB1, 1, 1);
    end[7] = 0x55;
    p.FromSlave(end);
    EXPECT_EQ(qvdev_extfill_recv_fd(p.slave, rsp), -1);
    ioctl(p.slave, FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);

    // Eight bytes without a start byte.
    p.FromSlave({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(qvdev_extfill_recv_fd(p.slave, rsp), -1);
}

TEST_F(LedTest, SlaveFrameOnADescriptorAboveTheSelectLimit)
{
    // A daemon with many files open may get its serial port above FD_SETSIZE (1024).
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int kHigh = 2000;
    struct rlimit more = old;
    if (more.rlim_cur <= rlim_t(kHigh)) {
        more.rlim_cur = kHigh + 1;
        if (more.rlim_max < more.rlim_cur || setrlimit(RLIMIT_NOFILE, &more) != 0) {
            GTEST_SKIP() << "cannot open descriptors above " << kHigh;
        }
    }
    Pty p;
    ASSERT_EQ(dup2(p.slave, kHigh), kHigh);
    p.FromSlave(Reply(0xB2, 9, 42));
    uint8_t rsp[8] = {};
    EXPECT_EQ(qvdev_extfill_recv_fd(kHigh, rsp), 0);
    EXPECT_EQ(rsp[1], 0xB2);
    EXPECT_EQ(rsp[3], 42);
    close(kHigh);
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST_F(LedTest, SetAndReadExternalFillLevel)
{
    Pty p;
    uint8_t addr = 0;
    {
        FakeUnit unit(p.master, 1, 77);
        ASSERT_EQ(qvdev_extfill_set_level_fd(p.slave, &addr, 30), 0);
        EXPECT_EQ(addr, 5);
        int v = -1;
        ASSERT_EQ(qvdev_extfill_get_level_fd(p.slave, &addr, &v), 0);
        EXPECT_EQ(v, 77);
        usleep(50000);  // let the unit take the last frame off the line
        std::vector<std::vector<uint8_t>> f = unit.frames;
        ASSERT_EQ(f.size(), 7u);
        // Frames: get address (to 0), light control, work state on, level, then the read.
        const uint8_t want[7][4] = {{0xAA, 0, 0}, {0xCA, 5, 0}, {0xC5, 5, 0xFF}, {0xC2, 5, 30},
                                    {0xAA, 5, 0}, {0xB1, 5, 0}, {0xB2, 5, 0}};
        for (size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(f[i][0], 0xAA);
            EXPECT_EQ(f[i][1], want[i][0]) << i;
            EXPECT_EQ(f[i][2], want[i][1]) << i;
            EXPECT_EQ(f[i][3], want[i][2]) << i;
            unsigned s = 0;
            for (int k = 0; k < 6; ++k) {
                s += f[i][k];
            }
            EXPECT_EQ(f[i][6], uint8_t(s));
            EXPECT_EQ(f[i][7], 0x55);
        }
    }
    EXPECT_EQ(g_sleeps, (std::vector<unsigned long>{50000, 50000, 50000, 200000, 50000, 50000, 50000}));

    // A unit that is switched off reads as level 0 without the level request.
    FakeUnit off(p.master, 0, 77);
    int v = -1;
    ASSERT_EQ(qvdev_extfill_get_level_fd(p.slave, &addr, &v), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(LedTest, WrongRepliesUseUpTheFourAttempts)
{
    Pty p;
    for (int i = 0; i < 4; ++i) {
        p.FromSlave(Reply(0xB1, 3, 0));  // answers, but not to "get address"
    }
    uint8_t addr = 0;
    StdoutCapture cap;
    EXPECT_EQ(qvdev_extfill_set_level_fd(p.slave, &addr, 10), -1);
    std::string out = cap.Take();
    EXPECT_NE(out.find("get slaveraddr retry failed!"), std::string::npos) << out;
    EXPECT_EQ(addr, 0);
    EXPECT_EQ(p.ToSlaveSoFar(32).size(), 32u) << "four get-address frames";
    struct pollfd more = {p.master, POLLIN, 0};
    EXPECT_EQ(poll(&more, 1, 100), 0) << "nothing after the fourth attempt";
}
