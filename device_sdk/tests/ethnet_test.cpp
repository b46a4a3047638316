/* DHCP, SNTP and the source-address filter against real peers: an NTP responder on loopback,
 * iptables inside the test's own network namespace, dnsmasq behind a veth pair. */
#include "QvDeviceSDK_Eth.h"
#include "QvDeviceSDK_EthPriv.h"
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

/* Skips unless we are in a network namespace of our own (nothing but the loopback). */
#define NEED_PRIVATE_NET()                                                                          \
    do {                                                                                            \
        if (famtest::SimDir().empty() || (!getenv("QVBOARD_SANDBOXED") && !getenv("DEVBOX"))) {     \
            GTEST_SKIP() << "needs qvboard-sandbox with private namespaces (run through ctest)";     \
        }                                                                                           \
        if (Shell("ip -o link show 2>/dev/null | awk -F': ' '{print $2}'") != "lo\n") {             \
            GTEST_SKIP() << "needs a private network namespace";                                    \
        }                                                                                           \
    } while (0)

std::string Source(const char *rel)
{
    const char *e = getenv("LPR_SOURCE_DIR");
    return std::string(e && *e ? e : LPR_SOURCE_DIR_PATH) + "/" + rel;
}

/* True when the board's reboot stub was run (its name first on a line of the command log). */
bool RebootRan()
{
    std::string log = Slurp(famtest::SimDir() + "/commands.log");
    size_t pos = 0;
    while (pos < log.size()) {
        size_t end = log.find('\n', pos);
        std::string line = log.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t sp = line.find(' ');
        if (sp != std::string::npos && line.compare(sp + 1, 6, "reboot") == 0) return true;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return false;
}

/* ------------------------------------------------------------ SNTP parser */

std::vector<unsigned char> Answer(const unsigned char *request, uint32_t secs, size_t len = 48)
{
    std::vector<unsigned char> a(len, 0);
    a[0] = 0x1C;
    for (size_t i = 0; i < 8 && 24 + i < len; ++i) {
        a[24 + i] = request[40 + i];
    }
    for (int i = 0; i < 4 && 40 + size_t(i) < len; ++i) {
        a[40 + size_t(i)] = static_cast<unsigned char>(secs >> (24 - 8 * i));
    }
    return a;
}

TEST(SntpPacketTest, RequestAndAnswerChecks)
{
    ntp_send_init();
    const unsigned char *rq = qv_ntp_request();
    EXPECT_EQ(rq[0], 0x1B);
    EXPECT_EQ(rq[1], 0);
    EXPECT_EQ(rq[2], 4);
    EXPECT_EQ(rq[3], 0xFA);
    uint32_t ref = (uint32_t(rq[16]) << 24) | (uint32_t(rq[17]) << 16) | (uint32_t(rq[18]) << 8) | rq[19];
    EXPECT_NEAR(double(ref) - 2208988800.0, double(time(nullptr)), 2.0);
    EXPECT_EQ(memcmp(rq + 16, rq + 40, 4), 0) << "transmit seconds are the local clock";
    unsigned char first[48];
    memcpy(first, rq, 48);
    ntp_send_init();
    EXPECT_NE(memcmp(first + 40, rq + 40, 8), 0) << "every request carries a fresh transmit time";

    const uint32_t t = 3900000000u;
    struct Case {
        std::vector<unsigned char> answer;
        int result;
    } cases[] = {
        {Answer(rq, t), QV_SNTP_OK},
        {Answer(rq, t, 100), QV_SNTP_OK},
        {Answer(rq, t, 36), QV_SNTP_BAD_LENGTH},
        {Answer(rq, t, 40), QV_SNTP_BAD_LENGTH}, /* would carry no time at all */
        {Answer(rq, t, 1300), QV_SNTP_BAD_LENGTH},
        {Answer(first, t), QV_SNTP_BAD_ORIGIN},  /* an answer to an earlier request */
    };
    for (const Case &c : cases) {
        int64_t secs = -1;
        EXPECT_EQ(qv_sntp_check_answer(c.answer.data(), c.answer.size(), rq, &secs), c.result) << c.answer.size();
        if (c.result == QV_SNTP_OK) {
            EXPECT_EQ(secs, int64_t(t) - 2208988800LL);
        }
    }
}

/* ---------------------------------------------------------- SNTP on the wire */

class SntpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_PRIVATE_NET();
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        Shell("ip addr add ::1/128 dev lo 2>/dev/null");
        famtest::WriteFile("/mnt/usr/etc/ntp_ref_servers", "127.0.0.1\n127.0.0.2\n");
        dir_ = famtest::SimDir();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override { Stop(); }

    /* Starts the responder with ADDR=MODE entries and waits until it serves. */
    void Serve(const std::vector<std::string> &specs)
    {
        Stop();
        unlink((dir_ + "/ntp.ready").c_str());
        unlink((dir_ + "/ntp.log").c_str());
        std::vector<std::string> args = {"/usr/bin/python3", Source("device_sdk/tests/peers/ntp_responder.py"),
                                         dir_ + "/ntp.ready", dir_ + "/ntp.log"};
        args.insert(args.end(), specs.begin(), specs.end());
        pid_ = fork();
        if (pid_ == 0) {
            std::vector<char *> argv;
            for (std::string &a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 500 && !famtest::FileExists(dir_ + "/ntp.ready"); ++i) {
            usleep(10000);
        }
        ASSERT_TRUE(famtest::FileExists(dir_ + "/ntp.ready")) << "responder did not start";
    }
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    std::string Queried() { return Slurp(dir_ + "/ntp.log"); }

    std::string dir_;
    pid_t pid_ = -1;
};

TEST_F(SntpTest, AnswersAcceptedAndRefused)
{
    struct Case {
        const char *what;
        std::vector<std::string> peers;
        const char *server;
        int result;
        const char *log; /* expected in the output, or "" */
    } cases[] = {
        {"both right", {"127.0.0.1=right", "127.0.0.3=right"}, "127.0.0.3", 0, ""},
        {"5 s apart is accepted", {"127.0.0.1=right", "127.0.0.3=skew:5"}, "127.0.0.3", 0, ""},
        {"7 s apart is refused", {"127.0.0.1=right", "127.0.0.3=skew:7"}, "127.0.0.3", -1,
         "app and drv get ntp time over 5 secs"},
        {"origin not ours", {"127.0.0.1=right", "127.0.0.3=badorigin"}, "127.0.0.3", -1,
         "app1_time qv_linux_sntp_recv_time err"},
        {"answer from another port", {"127.0.0.1=right", "127.0.0.3=otherport"}, "127.0.0.3", -1,
         "app1_time qv_linux_sntp_recv_time err"},
        {"late answer", {"127.0.0.1=right", "127.0.0.3=late:1.5"}, "127.0.0.3", -1, "ntp timeout..."},
        {"36-byte answer", {"127.0.0.1=right", "127.0.0.3=short"}, "127.0.0.3", -1,
         "app1_time qv_linux_sntp_recv_time err"},
        {"reference silent: asked twice", {"127.0.0.1=silent", "127.0.0.3=right"}, "127.0.0.3", 0,
         "drv layer:127.0.0.1  qv_linux_sntp_recv_time err,retry get app ntp twice"},
        {"IPv6 only host", {"127.0.0.1=right", "::1=right"}, "::1", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Serve(c.peers);
        QvSntpTime t;
        memset(&t, 0, sizeof t);
        testing::internal::CaptureStdout();
        time_t before = time(nullptr);
        int rc = QV_DeviceSDK_Eth_SNTP_Revice_Time(&t, c.server);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, c.result) << out;
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
        if (rc == 0) {
            struct tm tmv = {};
            tmv.tm_year = t.year - 1900;
            tmv.tm_mon = t.month - 1;
            tmv.tm_mday = t.day;
            tmv.tm_hour = t.hour;
            tmv.tm_min = t.minute;
            tmv.tm_sec = t.second;
            time_t got = timegm(&tmv);
            double skew = strstr(c.what, "5 s") ? 5.0 : 0.0;
            EXPECT_NEAR(double(got - before), skew, 2.0);
            char line[64];
            snprintf(line, sizeof line, "%4d-%02d-%02d %02d:%02d:%02d\n", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
    }
}

TEST_F(SntpTest, ReferenceIsTheOtherServerAndTheClockIsOnlyRecorded)
{
    Serve({"127.0.0.1=right", "127.0.0.2=right"});
    QvSntpTime t;
    ASSERT_EQ(QV_DeviceSDK_Eth_SNTP_Revice_Time(&t, "127.0.0.1"), 0);
    std::string log = Queried();
    EXPECT_EQ(famtest::CountOf(log, "127.0.0.2 1b0004fa"), 1) << log;
    EXPECT_EQ(famtest::CountOf(log, "127.0.0.1 1b0004fa"), 1) << log;

    /* The caller sets the clock from the record; on the simulated board that is recorded only. */
    struct tm tmv = {};
    tmv.tm_year = t.year - 1900;
    tmv.tm_mon = t.month - 1;
    tmv.tm_mday = t.day;
    tmv.tm_hour = t.hour;
    tmv.tm_min = t.minute;
    tmv.tm_sec = t.second;
    struct timeval tv = {timegm(&tmv) + 3600, 0};
    time_t host_before = time(nullptr);
    ASSERT_EQ(qvio_settimeofday(&tv), 0);
    EXPECT_NEAR(double(time(nullptr) - host_before), 0.0, 2.0) << "the host clock moved";
    EXPECT_NE(famtest::SimDir().size(), 0u);
    EXPECT_NE(Slurp(famtest::SimDir() + "/sysclock.log").find(" set " + std::to_string(tv.tv_sec) + "."),
              std::string::npos);

    EXPECT_EQ(QV_DeviceSDK_Eth_SNTP_Revice_Time(nullptr, "127.0.0.1"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SNTP_Revice_Time(&t, nullptr), -1);
}

/* ------------------------------------------------------------------ filter */

TEST(NetFilterTest, RulesSetListedAndRemoved)
{
    NEED_PRIVATE_NET();
    auto rules = [] { return Shell("iptables -S INPUT 2>&1"); };
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(1, "10.0.0.9", 1, 2), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(1, "10.0.0.10", 1, 1), 0);
    EXPECT_NE(rules().find("-A INPUT -s 10.0.0.9/32 -j DROP\n-A INPUT -s 10.0.0.10/32 -j ACCEPT"), std::string::npos)
        << rules();
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(1, "10.0.0.9", 2, 2), 0);
    EXPECT_EQ(rules().find("10.0.0.9"), std::string::npos) << rules();
    EXPECT_NE(rules().find("-A INPUT -s 10.0.0.10/32 -j ACCEPT"), std::string::npos);

    /* Fields of 0 run nothing; other kinds are only checked. */
    std::string before = rules();
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(1, "10.0.0.11", 0, 2), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(1, "10.0.0.11", 1, 0), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(3, "02:11:22:33:44:55", 1, 2), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(2, "fe80::1", 1, 2), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(0, "anything", 1, 2), 0);
    EXPECT_EQ(rules(), before);

    struct Bad {
        unsigned ip, act, type;
        const char *addr, *log;
    } bad[] = {
        {1, 1, 2, nullptr, "_addr err"},
        {1, 3, 2, "10.0.0.1", "_filter_act err,_filter_act = 3"},
        {1, 1, 3, "10.0.0.1", "_filter_type err,_filter_type = 3"},
        {4, 1, 2, "10.0.0.1", "_ipType err,_ipType = 4"},
        {1, 1, 2, "10.0.0.1 -j ACCEPT; reboot", "ipv4 para err"},
        {1, 1, 2, "10.0.0.0/8", "ipv4 para err"},
        {1, 1, 2, "$(reboot)", "ipv4 para err"},
        {3, 1, 2, "02:11:22:33:44", "mac para err"},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(QV_DeviceSDK_Eth_Set_NetFilter_Rules(b.ip, b.addr, b.act, b.type), -1) << b.log;
    }
    std::string out = testing::internal::GetCapturedStdout();
    for (const Bad &b : bad) {
        EXPECT_NE(out.find(b.log), std::string::npos) << b.log << " in " << out;
    }
    EXPECT_EQ(rules(), before);
    EXPECT_FALSE(RebootRan());
}

/* -------------------------------------------------------------------- DHCP */

/* eth0 here, its peer in a namespace of its own where dnsmasq serves 10.77.0.50-60. */
class DhcpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NEED_PRIVATE_NET();
        if (access("/usr/sbin/dnsmasq", X_OK) != 0 || access("/usr/sbin/udhcpc", X_OK) != 0) {
            GTEST_SKIP() << "needs dnsmasq and udhcpc (scripts/deps/devsdk.list)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        dir_ = famtest::SimDir();
        far_ = fork();
        if (far_ == 0) {
            execl("/usr/bin/unshare", "unshare", "-n", "sleep", "600", static_cast<char *>(nullptr));
            _exit(127);
        }
        /* Wait until the child has its own network namespace. */
        std::string self = Shell("readlink /proc/self/ns/net");
        for (int i = 0; i < 500; ++i) {
            std::string ns = Shell("readlink /proc/" + std::to_string(far_) + "/ns/net");
            if (!ns.empty() && ns != self) break;
            usleep(10000);
        }
        std::string pid = std::to_string(far_);
        int st = 0;
        Shell("ip link add eth0 type veth peer name peer0 && ip link set peer0 netns " + pid +
                  " && ip link set eth0 up",
              &st);
        ASSERT_EQ(st, 0);
        Shell("nsenter -t " + pid + " -n sh -c 'ip link set lo up && ip addr add 10.77.0.1/24 dev peer0 && "
              "ip link set peer0 up'", &st);
        ASSERT_EQ(st, 0);
        Shell("nsenter -t " + pid + " -n /usr/sbin/dnsmasq --conf-file=/dev/null --port=0 --user=root "
              "--interface=peer0 --bind-interfaces --dhcp-range=10.77.0.50,10.77.0.60,255.255.255.0,2m "
              "--dhcp-option=3,10.77.0.1 --dhcp-leasefile=" + dir_ + "/dnsmasq.leases --pid-file=" + dir_ +
                  "/dnsmasq.pid --log-dhcp --log-facility=" + dir_ + "/dnsmasq.log",
              &st);
        ASSERT_EQ(st, 0) << Slurp(dir_ + "/dnsmasq.log");
    }
    void TearDown() override
    {
        std::string pid = Slurp(dir_ + "/dnsmasq.pid");
        if (!pid.empty()) kill(atoi(pid.c_str()), SIGTERM);
        Shell("pkill -KILL -F /tmp/udhcpc_eth0.pid 2>/dev/null");
        if (far_ > 0) {
            kill(far_, SIGKILL);
            waitpid(far_, nullptr, 0);
        }
    }
    /* Waits until `text` shows in a file (at most 5 s). */
    bool WaitFor(const std::string &file, const std::string &text)
    {
        for (int i = 0; i < 500; ++i) {
            if (Slurp(file).find(text) != std::string::npos) return true;
            usleep(10000);
        }
        return false;
    }
    std::string dir_;
    pid_t far_ = -1;
};

TEST_F(DhcpTest, LeaseAppliedRenewedReleasedAndStopped)
{
    ASSERT_EQ(QV_DeviceSDK_Eth_DhcpC_Start("eth0"), 0);
    ASSERT_TRUE(WaitFor(dir_ + "/dhcp/events.log", "bound eth0")) << Slurp(dir_ + "/dhcp/events.log");
    char ip[32] = {}, mask[32] = {}, gw[32] = {};
    QV_DeviceSDK_Eth_GetIpconfig("eth0", ip, mask, gw);
    EXPECT_EQ(std::string(ip).rfind("10.77.0.", 0), 0u) << ip;
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "10.77.0.1");
    EXPECT_NE(Shell("ip -4 -o addr show dev eth0").find(std::string("inet ") + ip + "/24"), std::string::npos);
    EXPECT_NE(Slurp(dir_ + "/dnsmasq.leases").find(std::string(" ") + ip + " "), std::string::npos);
    EXPECT_NE(Slurp(dir_ + "/commands.log").find("udhcpc -b -i eth0 -p /tmp/udhcpc_eth0.pid -t 60"),
              std::string::npos);

    /* The client rewrites its pid file once it has gone to the background. */
    int pid = 0;
    for (int i = 0; i < 500; ++i) {
        pid = atoi(Slurp("/tmp/udhcpc_eth0.pid").c_str());
        if (pid > 1 && kill(pid, 0) == 0) break;
        usleep(10000);
    }
    ASSERT_GT(pid, 1);
    kill(pid, SIGUSR1); /* renew */
    EXPECT_TRUE(WaitFor(dir_ + "/dhcp/events.log", "renew eth0")) << Slurp(dir_ + "/dhcp/events.log");
    EXPECT_TRUE(WaitFor(dir_ + "/dnsmasq.log", "DHCPACK(peer0) " + std::string(ip)));
    kill(pid, SIGUSR2); /* release */
    EXPECT_TRUE(WaitFor(dir_ + "/dnsmasq.log", "DHCPRELEASE(peer0) " + std::string(ip)))
        << Slurp(dir_ + "/dnsmasq.log");
    EXPECT_TRUE(WaitFor(dir_ + "/dhcp/events.log", "deconfig eth0"));
    for (int i = 0; i < 200 && Shell("ip -4 -o addr show dev eth0") != ""; ++i) usleep(10000);
    EXPECT_EQ(Shell("ip -4 -o addr show dev eth0"), "");

    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_stop("eth0"), 0);
    for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) usleep(10000);
    EXPECT_NE(kill(pid, 0), 0) << "client still runs";
}

TEST(DhcpArgsTest, BadNamesAndMissingPidFiles)
{
    NEED_PRIVATE_NET();
    ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_Start(nullptr), -1);
    /* A name with shell characters is one argument of the client, never a command. */
    QV_DeviceSDK_Eth_DhcpC_Start("eth0;reboot");
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_Start("eth0 -s /bin/sh"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_Start("../../etc/x"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_stop(nullptr), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_stop("eth7"), -1);
    famtest::WriteFile("/tmp/udhcpc_eth8.pid", "0\n");
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_stop("eth8"), -1); /* never signals our own group */
    famtest::WriteFile("/tmp/udhcpc_eth8.pid", "-1\n");
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC_stop("eth8"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_DhcpC6_Start("eth0 `reboot`"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open /tmp/udhcpc_eth7.pid error"), std::string::npos) << out;
    EXPECT_FALSE(RebootRan());
}

TEST(DhcpArgsTest, Dhcp6StartsTheClientWithItsFixedFiles)
{
    NEED_PRIVATE_NET();
    ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
    /* A recording dhclient and killall on the board's PATH. */
    std::string bin = famtest::SimDir() + "/bin/";
    for (const char *prog : {"dhclient", "killall"}) {
        famtest::WriteFile(bin + prog, std::string("#!/bin/sh\necho \"") + prog + " $*\" >> " + famtest::SimDir() +
                                           "/dhcp6.log\n");
        chmod((bin + prog).c_str(), 0755);
    }
    ASSERT_EQ(QV_DeviceSDK_Eth_DhcpC6_Start("eth0"), 0);
    for (int i = 0; i < 300 && Slurp(famtest::SimDir() + "/dhcp6.log").find("dhclient -6") == std::string::npos; ++i) {
        usleep(10000);
    }
    EXPECT_EQ(Slurp(famtest::SimDir() + "/dhcp6.log"),
              "killall dhclient\nkillall dhclient-script\n"
              "dhclient -6 -cf /usr/share/udhcpc/dhclient.conf -sf /usr/share/udhcpc/dhclient-script eth0\n");
}

}  // namespace
