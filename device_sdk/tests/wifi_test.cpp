/* Wi-Fi station against a wpa_supplicant stand-in on its control socket, and the parsers of
 * its answers and of /proc/net/dev. */
#include "QvDeviceSDK_Wifi.h"
#include "family_test_util.h"
#include "qvdev_io.h"

#include <qvboard/qvboard.h>

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vector>

namespace {

using famtest::Shell;
using famtest::Slurp;

TEST(WifiParseTest, StatusAnswersAndPacketCounts)
{
    struct Case {
        const char *answer;
        int state;
    } cases[] = {
        {"wpa_state=COMPLETED\n", 0},  {"wpa_state=INACTIVE\n", 1},       {"wpa_state=ASSOCIATING\n", 2},
        {"wpa_state=4WAY_HANDSHAKE\n", 2}, {"wpa_state=SCANNING\n", 5},   {"wpa_state=DISCONNECTED\n", 1},
        {"", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qv_wifi_status_of(c.answer, strlen(c.answer)), c.state) << c.answer;
    }
    const char *netdev = "Inter-|   Receive                                                |  Transmit\n"
                         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets\n"
                         "    lo:    1000      10    0    0    0     0          0         0     1000      10    0    0    0     0       0          0\n"
                         " wlan0: 5000000    4321    0    0    0     0          0         0   200000     999    0    0    0     0       0          0\n";
    long long rx = 0;
    ASSERT_EQ(qv_wifi_rx_packets(netdev, &rx), 0);
    EXPECT_EQ(rx, 4321);
    EXPECT_EQ(qv_wifi_rx_packets("a\nb\n eth0: 1 2 3\n", &rx), -1);

    char hex[65];
    ASSERT_EQ(qv_wifi_ssid_hex("a\"b\nSET x", hex, sizeof hex), 0);
    EXPECT_STREQ(hex, "6122620a5345542078");
}

class WifiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty() || getenv("QVBOARD_SANDBOXED") == nullptr) {
            GTEST_SKIP() << "needs qvboard-sandbox with a private /tmp (run through ctest)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        dir_ = famtest::SimDir();
        qvio_set_sleep_hook([](unsigned long) {});
        unlink((dir_ + "/wpa.ready").c_str());
        unlink((dir_ + "/wpa.log").c_str());
        const char *e = getenv("LPR_SOURCE_DIR");
        std::vector<std::string> args = {"/usr/bin/python3",
                                         std::string(e && *e ? e : LPR_SOURCE_DIR_PATH) + "/device_sdk/tests/peers/wpa_peer.py",
                                         dir_ + "/wpa.ready", dir_ + "/wpa.log", dir_ + "/wpa.mode"};
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 500 && !famtest::FileExists(dir_ + "/wpa.ready"); ++i) usleep(10000);
        ASSERT_TRUE(famtest::FileExists(dir_ + "/wpa.ready"));
    }
    void TearDown() override
    {
        qvio_set_sleep_hook(nullptr);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Mode(const char *m) { famtest::WriteFile(dir_ + "/wpa.mode", m); }
    std::string Log() { return Slurp(dir_ + "/wpa.log"); }
    std::string dir_;
    pid_t pid_ = -1;
};

TEST_F(WifiTest, ConnectResults)
{
    struct Case {
        const char *mode;
        int result;
    } cases[] = {{"connected", 0}, {"wrongkey", 4}, {"tempdisabled", 4}, {"notfound", 3}};
    for (const Case &c : cases) {
        Mode(c.mode);
        EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("home net", "secret-pass", 0, 7), c.result) << c.mode;
    }
    std::string log = Log();
    EXPECT_NE(log.find("LIST_NETWORKS\nADD_NETWORK\nSET_NETWORK 0 ssid 686f6d65206e6574\n"
                       "SET_NETWORK 0 key_mgmt WPA-PSK\nSET_NETWORK 0 psk \"secret-pass\"\nENABLE_NETWORK 0\nATTACH\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("LIST_NETWORKS\nDISABLE_NETWORK 0\n"), std::string::npos) << "network 0 reused";

    /* Open network: no key. */
    Mode("connected");
    ASSERT_EQ(QvDeviceSDK_Wifi_Station_Connect("cafe", nullptr, 1, 0), 0);
    EXPECT_NE(Log().find("SET_NETWORK 0 ssid 63616665\nSET_NETWORK 0 key_mgmt NONE\nENABLE_NETWORK 0"),
              std::string::npos);

    /* Refused before wpa_supplicant hears anything. */
    size_t before = Log().size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("x", "7chars!", 0, 0), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("x", "123456789012345678901234567890123", 0, 0), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("123456789012345678901234567890123", "goodpass", 0, 0), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("x", "goodpass\"\nDISABLE", 0, 0), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect(nullptr, "goodpass", 0, 0), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Log().size(), before);

    /* Names with quotes and line ends reach wpa_supplicant only as hex. */
    ASSERT_EQ(QvDeviceSDK_Wifi_Station_Connect("a\"\nb", "pass\"word", 0, 0), 0);
    EXPECT_NE(Log().find("SET_NETWORK 0 ssid 61220a62\n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("SET_NETWORK 0 psk \"pass\"word\"\n"), std::string::npos);
}

TEST_F(WifiTest, StatusAndDisconnect)
{
    for (auto [state, expect] : std::vector<std::pair<const char *, int>>{
             {"COMPLETED", 0}, {"INACTIVE", 1}, {"ASSOCIATING", 2}, {"SCANNING", 5}}) {
        Mode((std::string("connected ") + state).c_str());
        EXPECT_EQ(QvDeviceSDK_Wifi_Station_Status(), expect) << state;
    }
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_DisConnect(), 0);
    EXPECT_NE(Log().find("DISABLE_NETWORK all\n"), std::string::npos);

    /* The old DHCP client of wlan0 is stopped by a connect; a pid file with 0 is only removed. */
    famtest::WriteFile("/tmp/udhcpc_wlan0.pid", "0\n");
    Mode("connected");
    ASSERT_EQ(QvDeviceSDK_Wifi_Station_Connect("net", "password1", 0, 0), 0);
    EXPECT_TRUE(famtest::FileExists("/tmp/udhcpc_wlan0.pid")) << "no signal to a process group";

    /* Without wpa_supplicant. */
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    unlink(QV_WPA_CTRL_PATH);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Status(), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_DisConnect(), -1);
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Connect("net", "password1", 0, 0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("/tmp/wpa_supplicant/wlan0 not exist"), std::string::npos) << out;
    EXPECT_NE(out.find("open error!!"), std::string::npos);
}

TEST_F(WifiTest, AdapterDetection)
{
    Shell("mkdir -p " + dir_ + "/usb && : > " + dir_ + "/usb/lsusb");
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Init(), nullptr);
    famtest::WriteFile(dir_ + "/usb/lsusb", "Bus 001 Device 002: ID 0bda:f179\n");
    ASSERT_NE(QvDeviceSDK_Wifi_Station_Init(), nullptr);
    EXPECT_STREQ(QvDeviceSDK_Wifi_Station_Init(), "wlan0");
}

TEST(WifiScanTest, ScriptedNetworksWithTheirFields)
{
    if (famtest::SimDir().empty()) {
        GTEST_SKIP() << "needs the simulated board (run through ctest / qvboard-sandbox)";
    }
    ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
    qvio_set_sleep_hook([](unsigned long) {});
    famtest::WriteFile(famtest::SimDir() + "/wifi/scan", "");
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Scan(nullptr), nullptr) << "nothing found";
    std::string nets = "02:11:22:33:44:55\thome net\t2437\t-40\t54000000\twpa2\n"
                       "0a:00:00:00:00:01\t\t2412\t-70\t11000000\topen\n" /* hidden: never listed */
                       "0a:00:00:00:00:02\tcafe\t2412\t-81\t11000000\topen\n"
                       "0a:00:00:00:00:03\told\t2472\t-60\t24000000\twpa+wpa2\n";
    /* Enough networks that the first read of 4096 bytes is too small. */
    for (int i = 0; i < 60; ++i) {
        nets += "0b:00:00:00:00:" + std::string(i < 16 ? "0" : "") + famtest::Hex(uint32_t(i)).substr(2) +
                "\tfiller-" + std::to_string(i) + "\t2462\t-90\t1000000\twpa\n";
    }
    famtest::WriteFile(famtest::SimDir() + "/wifi/scan", nets);
    QvWifiScanEntry *e = QvDeviceSDK_Wifi_Station_Scan(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ssid, "home net");
    EXPECT_STREQ(e->bssid, "02:11:22:33:44:55");
    EXPECT_EQ(e->channel, 6);
    EXPECT_EQ(e->level, -40);
    EXPECT_EQ(e->rate, 54000000u);
    EXPECT_EQ(e->security, uint32_t(QV_WIFI_SEC_RSN));
    e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->ssid, "cafe");
    EXPECT_EQ(e->channel, 1);
    EXPECT_EQ(e->security, uint32_t(QV_WIFI_SEC_OPEN));
    e = e->next;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->channel, 13);
    EXPECT_EQ(e->security, uint32_t(QV_WIFI_SEC_WPA | QV_WIFI_SEC_RSN));
    int n = 3;
    while ((e = e->next) != nullptr) ++n;
    EXPECT_EQ(n, 63);

    /* A driver of extension version 13 cannot scan. */
    famtest::WriteFile(famtest::SimDir() + "/wifi/we_version", "13\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(QvDeviceSDK_Wifi_Station_Scan(nullptr), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("wlan0     Interface doesn't support scanning."),
              std::string::npos);
    qvio_set_sleep_hook(nullptr);
}

}  // namespace
