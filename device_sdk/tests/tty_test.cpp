/* Serial ports on pseudo-terminals: the SDK holds the board's end, the test the far end. */
#include "QvDeviceSDK_TTY.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

/* The shared BLE/RS-485 port function as the co-processor family would report it. */
static int g_shared_port_func = 2;
extern "C" __attribute__((weak)) int get_bleSPP_485_cur_func(void)
{
    return g_shared_port_func;
}
extern "C" int QV_DeviceSDK_BLESPP_485_FuncSwitch(int func) __attribute__((weak));

namespace {

void SetSharedPortFunc(int func)
{
    g_shared_port_func = func;
    if (QV_DeviceSDK_BLESPP_485_FuncSwitch != nullptr) {
        QV_DeviceSDK_BLESPP_485_FuncSwitch(func);
    }
}

/* Serial devices of each board, port 0 first, with the shared port serving RS-485. */
std::vector<std::string> PortsOf(uint32_t code)
{
    static const std::map<int, std::vector<uint32_t>> layouts = {
        {1, {0x301A, 0x301E, 0x3060, 0x30DA, 0x311A, 0x319A, 0x321A, 0x5001}},
        {2, {0x3020, 0x305A, 0x309A, 0x30A0, 0x315A, 0x31DA, 0x5041}},
        {3, {0x4002, 0x4006, 0x4008, 0x4042, 0x4088, 0x40C8, 0x4108, 0x4183}},
        {4, {0x4003, 0x4043, 0x4083, 0x40C3, 0x4203, 0x4243, 0x4283, 0x42C3, 0x4303, 0x4343, 0x4403}},
        {5, {0x4004, 0x4044, 0x4103, 0x4143, 0x41C3, 0x4383, 0x43C3}},
    };
    static const std::map<int, std::vector<std::string>> ports = {
        {1, {"ttyS1"}}, {2, {"ttyS1", "ttyS2"}}, {3, {"ttyS3"}}, {4, {"ttyS3", "ttyS2"}}, {5, {"ttyS3", "ttyS2"}},
    };
    for (const auto &l : layouts) {
        for (uint32_t c : l.second) {
            if (c == code) {
                return ports.at(l.first);
            }
        }
    }
    return {};
}

class TtyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        SetSharedPortFunc(1);
        for (const char *name : {"ttyS1", "ttyS2", "ttyS3"}) {
            ASSERT_TRUE(MakePort(name)) << name;
        }
    }
    void TearDown() override
    {
        QV_DeviceSDK_TTY_Release();
        for (auto &m : master_) {
            close(m.second);
        }
    }

    bool MakePort(const std::string &name)
    {
        int master = -1, slave = -1;
        char path[128];
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
            return false;
        }
        close(slave);
        fcntl(master, F_SETFL, O_NONBLOCK);
        const std::string link = famtest::SimDir() + "/dev/" + name;
        unlink(link.c_str());
        if (symlink(path, link.c_str()) != 0) {
            return false;
        }
        master_[name] = master;
        slave_[name] = path;
        return true;
    }
    void RemovePort(const std::string &name)
    {
        unlink((famtest::SimDir() + "/dev/" + name).c_str());
    }

    /* What arrives at the far end of a port: up to `want` bytes, waiting at most 2 s for each. */
    std::string ReadFar(const std::string &name, size_t want)
    {
        std::string got;
        struct pollfd p = {master_[name], POLLIN, 0};
        while (got.size() < want && poll(&p, 1, 2000) > 0 && (p.revents & POLLIN)) {
            char buf[256];
            ssize_t n = read(master_[name], buf, sizeof buf);
            if (n <= 0) {
                break;
            }
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }
    /* Tokens of `stty -a -F` for a port's board end. */
    std::string Stty(const std::string &name)
    {
        return " " + famtest::Shell("stty -a -F " + slave_[name] + " | tr ';\\n' '  '") + " ";
    }

    std::map<std::string, int> master_;
    std::map<std::string, std::string> slave_;
};

TEST_F(TtyTest, BoardTable)
{
    for (uint32_t code : famtest::AllBoards()) {
        const std::vector<std::string> ports = PortsOf(code);
        testing::internal::CaptureStdout();
        QvTtyInfo_St *info = QV_DeviceSDK_TTY_Init(code);
        std::string out = testing::internal::GetCapturedStdout();
        char want[32];
        snprintf(want, sizeof want, "BoardVersion = %x\n", code);
        EXPECT_NE(out.find(want), std::string::npos)
            << out << " " << famtest::Hex(code);
        if (ports.empty()) {
            EXPECT_EQ(info, nullptr) << famtest::Hex(code);
            EXPECT_NE(out.find("err!QV_DeviceSDK_TTY_Init tty init err!!!!"), std::string::npos) << out;
            EXPECT_EQ(QvTtyInfo.num, 0u);
            continue;
        }
        ASSERT_NE(info, nullptr) << famtest::Hex(code);
        ASSERT_EQ(info->num, ports.size()) << famtest::Hex(code);
        for (size_t i = 0; i < ports.size(); ++i) {
            SCOPED_TRACE(famtest::Hex(code) + " port " + std::to_string(i));
            EXPECT_EQ(info->capability[i], 2u);
            EXPECT_EQ(info->kind[i], i == 0 ? 2u : 3u);
            EXPECT_EQ(info->baud[i], 1016u);
            EXPECT_EQ(info->databits[i], 14u);
            EXPECT_EQ(info->parity[i], 7u);
            EXPECT_EQ(info->stopbits[i], 5u);
            EXPECT_EQ(QV_DeviceSDK_TTY_get_func(static_cast<int>(i)), 2);
            // The descriptor really is that device: bytes written arrive at its far end.
            int fd = QV_DeviceSDK_TTY_GetFd(static_cast<int>(i));
            ASSERT_GE(fd, 0);
            const std::string msg = "port" + std::to_string(i);
            ASSERT_EQ(write(fd, msg.data(), msg.size()), static_cast<ssize_t>(msg.size()));
            EXPECT_EQ(ReadFar(ports[i], msg.size()), msg);
        }
        QV_DeviceSDK_TTY_Release();
    }
}

TEST_F(TtyTest, SharedPortFunctionChoosesTheSecondPort)
{
    for (int func : {0, 1, 2}) {
        SetSharedPortFunc(func);
        QvTtyInfo_St *info = QV_DeviceSDK_TTY_Init(0x4003);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->num, func == 0 ? 1u : 2u) << func;
        if (func != 0) {
            EXPECT_EQ(info->kind[1], 3u);
            ASSERT_EQ(write(QV_DeviceSDK_TTY_GetFd(1), "b", 1), 1);
            EXPECT_EQ(ReadFar("ttyS2", 1), "b");
        } else {
            EXPECT_EQ(QV_DeviceSDK_TTY_GetFd(1), -1);
        }
        QV_DeviceSDK_TTY_Release();
    }
}

TEST_F(TtyTest, AttributesShowOnTheLineAndDataFlows)
{
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x305A), nullptr);
    // A pseudo-terminal always reports eight data bits without parity generation (the pty
    // driver forces them), so those two show only for 8N1; the rest shows for every case.
    struct Case {
        int port, data, parity, stop, baud;
        std::vector<std::string> tokens;
    } cases[] = {
        {0, 8, 1, 1, 512, {"speed 115200 baud", " cs8 ", " -parenb ", " -cstopb ", " ignpar ", " -inpck ", " -icanon ", " -echo ", " -opost ", " min = 1 ", " time = 0 "}},
        {1, 4, 2, 4, 32, {"speed 9600 baud", " parodd ", " cstopb ", " inpck "}},
        {0, 2, 4, 1, 256, {"speed 57600 baud", " -parodd ", " -cstopb ", " inpck "}},
        {1, 8, 1, 1, 8, {"speed 2400 baud", " cs8 ", " clocal ", " cread "}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(QV_Device_SDK_TTY_SetAttrSetAttr(c.port, c.data, c.parity, c.stop, c.baud), 0) << c.baud;
        const std::string dev = c.port == 0 ? "ttyS1" : "ttyS2";
        const std::string st = Stty(dev);
        for (const std::string &t : c.tokens) {
            EXPECT_NE(st.find(t), std::string::npos) << "missing '" << t << "' in" << st;
        }
    }

    // Data both ways on the 115200 8N1 port.
    ASSERT_EQ(QV_Device_SDK_TTY_SetAttrSetAttr(0, 8, 1, 1, 512), 0);
    const int fd = QV_DeviceSDK_TTY_GetFd(0);
    const std::string frame("\x01\x03\x00\x00\x00\x0a\xc5\xcd", 8);
    ASSERT_EQ(write(fd, frame.data(), frame.size()), 8);
    EXPECT_EQ(ReadFar("ttyS1", frame.size()), frame);

    ASSERT_EQ(write(master_["ttyS1"], "hello", 5), 5);
    int waiting = -1;
    struct pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(QV_DeviceSDK_TTY_get_byte_to_read(0, &waiting), 0);
    EXPECT_EQ(waiting, 5);
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
}

TEST_F(TtyTest, AttributeCodesTheMasksDoNotOffer)
{
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4002), nullptr);
    ASSERT_EQ(QV_Device_SDK_TTY_SetAttrSetAttr(0, 8, 1, 1, 512), 0);
    const std::string before = Stty("ttyS3");
    struct Bad {
        int port, data, parity, stop, baud;
    } bad[] = {
        {0, 8, 1, 1, 4},    /* 1200 baud is not offered */
        {0, 8, 1, 1, 1},    /* 300 */
        {0, 1, 1, 1, 512},  /* no data-bit code 1 */
        {0, 8, 8, 1, 512},  /* no parity code 8 */
        {0, 8, 1, 2, 512},  /* no stop-bit code 2 */
        {0, 8, 1, 1, 24},   /* two baud codes at once */
        {0, 8, 1, 1, 1024},
        {0, 8, 3, 1, 512},
        {1, 8, 1, 1, 512},  /* no second port on this board */
        {-1, 8, 1, 1, 512},
        {4, 8, 1, 1, 512},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(QV_Device_SDK_TTY_SetAttrSetAttr(b.port, b.data, b.parity, b.stop, b.baud), -1)
            << b.port << " " << b.data << " " << b.parity << " " << b.stop << " " << b.baud;
    }
    EXPECT_EQ(Stty("ttyS3"), before) << "a refused setting leaves the line alone";
}

TEST_F(TtyTest, FunctionSwitch)
{
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4004), nullptr);
    // No layout offers the fill-light function.
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_TTY_Func_Switch(0, 4), -1);
    EXPECT_EQ(QV_DeviceSDK_TTY_Func_Switch(1, 4), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TTY_Serial:0 cant support 4 func"), std::string::npos) << out;
    EXPECT_NE(out.find("TTY_Serial:1 cant support 4 func"), std::string::npos) << out;
    EXPECT_EQ(QV_DeviceSDK_TTY_get_func(0), 2);
    EXPECT_GE(QV_DeviceSDK_TTY_GetFd(0), 0);

    // Back to the data function with nothing saved: nothing applied.
    EXPECT_EQ(QV_DeviceSDK_TTY_Func_Switch(0, 2), 0);
    EXPECT_EQ(QV_DeviceSDK_TTY_Func_Switch(2, 2), -1);

    // With saved attributes the switch applies them again.
    ASSERT_EQ(QV_Device_SDK_TTY_SetAttrSetAttr(0, 8, 4, 4, 128), 0);
    int other = open(slave_["ttyS3"].c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(other, &t), 0);
    cfsetspeed(&t, B300);
    t.c_cflag &= ~CSTOPB;
    t.c_iflag &= ~INPCK;
    ASSERT_EQ(tcsetattr(other, TCSANOW, &t), 0);
    close(other);
    ASSERT_NE(Stty("ttyS3").find("speed 300 baud"), std::string::npos);
    EXPECT_EQ(QV_DeviceSDK_TTY_Func_Switch(0, 2), 0);
    const std::string st = Stty("ttyS3");
    EXPECT_NE(st.find("speed 38400 baud"), std::string::npos) << st;
    EXPECT_NE(st.find(" cstopb "), std::string::npos) << st;
    EXPECT_NE(st.find(" inpck "), std::string::npos) << st;
}

TEST_F(TtyTest, PortNumbersOutsideTheTable)
{
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4002), nullptr);
    EXPECT_EQ(QV_DeviceSDK_TTY_GetFd(5), -1);
    EXPECT_EQ(QV_DeviceSDK_TTY_GetFd(-1), -1);
    EXPECT_EQ(QV_DeviceSDK_TTY_get_func(5), 0);
    EXPECT_EQ(QV_DeviceSDK_TTY_get_func(1), 0);
    int n = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_TTY_get_byte_to_read(0, nullptr), -1);
    EXPECT_EQ(QV_DeviceSDK_TTY_get_byte_to_read(4, &n), -1);
    EXPECT_EQ(QV_DeviceSDK_TTY_get_byte_to_read(1, &n), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TTY_Serial = 4 err!!!!"), std::string::npos) << out;
    EXPECT_NE(out.find("QV_DeviceSDK_TTY_GetFd < 0 err!!!!"), std::string::npos) << out;
    EXPECT_EQ(QV_DeviceSDK_TTY_get_byte_to_read(0, &n), 0);
    EXPECT_EQ(n, 0);
}

TEST_F(TtyTest, FailedOpenClosesWhatWasOpened)
{
    RemovePort("ttyS2");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_TTY_Init(0x3020), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open /dev/ttyS2 error"), std::string::npos) << out;
    EXPECT_NE(out.find("err!QV_DeviceSDK_TTY_Init tty init err!!!!"), std::string::npos) << out;
    EXPECT_EQ(QvTtyFd[0], -1);
    EXPECT_EQ(QvTtyFd[1], -1);

    RemovePort("ttyS1");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_TTY_Init(0x301A), nullptr);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open /dev/ttyS1 error"), std::string::npos) << out;
}

TEST_F(TtyTest, ReleaseAndInitAgain)
{
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4143), nullptr);
    const int fd0 = QvTtyFd[0];
    // A second init with the ports open keeps the descriptors.
    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4143), nullptr);
    EXPECT_EQ(QvTtyFd[0], fd0);
    EXPECT_EQ(QV_DeviceSDK_TTY_Release(), 0);
    EXPECT_EQ(QvTtyFd[0], -1);
    EXPECT_EQ(QvTtyFd[1], -1);
    EXPECT_EQ(fcntl(fd0, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(QV_DeviceSDK_TTY_GetFd(0), -1);
    EXPECT_EQ(QvTtyInfo.num, 2u) << "the table stays";

    ASSERT_NE(QV_DeviceSDK_TTY_Init(0x4143), nullptr);
    ASSERT_GE(QV_DeviceSDK_TTY_GetFd(0), 0);
    ASSERT_EQ(write(QV_DeviceSDK_TTY_GetFd(0), "x", 1), 1);
    EXPECT_EQ(ReadFar("ttyS3", 1), "x");
}

} // namespace
