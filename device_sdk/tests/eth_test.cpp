/* Ethernet on a real interface: each test case runs in its own network namespace with a veth
 * pair eth0/peer0, and the results are read back with the iproute2 tools and resolv.conf. */
#include "QvDeviceSDK_Eth.h"
#include "QvDeviceSDK_EthPriv.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"
#include "lpr_testing/emulation.h"

#include <qvboard/qvboard.h>

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/mount.h>
#include <sys/wait.h>
#include <vector>

namespace {

using famtest::Slurp;
using famtest::Shell;

const char kMac[] = "02:11:22:33:44:55";

class EthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        // Only ever touch a namespace of our own: a fresh one has nothing but the loopback.
        const std::string links = Shell("ip -o link show 2>/dev/null | awk -F': ' '{print $2}'");
        if (links != "lo\n") {
            GTEST_SKIP() << "needs a private network namespace (run as root through qvboard-sandbox); found: "
                         << links;
        }
        if (Shell("stat -f -c %T /mnt").find("tmpfs") == std::string::npos) {
            GTEST_SKIP() << "/mnt is not a private tmpfs here; refusing to write resolv.conf";
        }
        // /sys/class/net must describe this namespace, not the host's.
        // EBUSY: a sysfs of this very namespace is mounted already (a device sandbox does that).
        if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0 && errno != EBUSY) {
            GTEST_SKIP() << "cannot mount a sysfs of this network namespace: " << strerror(errno);
        }
        int st = 0;
        Shell("ip link add eth0 type veth peer name peer0 && ip link set eth0 address " + std::string(kMac) +
                  " && echo 0 > /proc/sys/net/ipv6/conf/eth0/accept_dad"
                  " && ip link set peer0 up && ip link set eth0 up",
              &st);
        if (st != 0) {
            GTEST_SKIP() << "cannot create a veth pair here";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        QvDeviceSDK_VerUsed = 0;
    }

    static std::string DefaultRoutes() { return Shell("ip route show default"); }
    static std::string DefaultRoutes6() { return Shell("ip -6 route show default"); }
    static std::string Addrs4() { return Shell("ip -4 -o addr show dev eth0"); }
    static std::string Addrs6() { return Shell("ip -6 -o addr show dev eth0 scope global"); }
};

/* ------------------------------------------------------------------ checks */

TEST(EthFormatTest, Ipv4Texts)
{
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"1.2.3.4", 0},        {"0.0.0.0", 0},          {"255.255.255.255", 0}, {"192.168.1.1", 0},
        {"192.168.1.1x", -1},  {"1.2.3.4.5", -1},       {"1.2.3", -1},          {"256.1.1.1", -1},
        {"1.2.3.-4", -1},      {" 1.2.3.4", -1},        {"1.2.3.4 ", -1},       {"1.2.3.4;reboot", -1},
        {"1.2.3.4\n", -1},     {"1,2,3,4", -1},         {"", -1},               {"01.2.3.4", -1},
        {"010.0.0.1", -1},     {"::1", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Qv_check_ipaddr_format(c.text), c.result) << "'" << c.text << "'";
    }
    EXPECT_EQ(Qv_check_ipaddr_format(nullptr), -1);
}

TEST(EthFormatTest, MacTexts)
{
    struct Case {
        const char *text;
        int result;
    } cases[] = {
        {"02:11:22:33:44:55", 0}, {"AA:bb:0c:1:2:3", 0},     {"aa:bb:cc:dd:ee", -1},
        {"aa-bb-cc-dd-ee-ff", -1}, {"aa:bb:cc:dd:ee:ff:00", -1}, {"aa:bb:cc:dd:ee:fff", -1},
        {"aa:bb:cc:dd:ee:gg", -1}, {"aa:bb:cc:dd:ee:ff;reboot", -1}, {" aa:bb:cc:dd:ee:ff", -1},
        {"0x1:bb:cc:dd:ee:ff", -1}, {"aa::cc:dd:ee:ff", -1},     {"", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Qv_check_mac_format(c.text), c.result) << "'" << c.text << "'";
    }
    EXPECT_EQ(Qv_check_mac_format(nullptr), -1);
}

TEST(EthFormatTest, RouteLines)
{
    uint32_t gw = 0;
    EXPECT_EQ(net_search_gateway("eth0\t00000000\t0105A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0", &gw), 0);
    EXPECT_EQ(gw, 0x0105A8C0u);
    EXPECT_EQ(net_search_gateway("eth0\t0005A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0", &gw), -1);
    EXPECT_EQ(net_search_gateway("garbage", &gw), -1);
}

/* ------------------------------------------------------------------- IPv4 */

TEST_F(EthTest, Ipv4AddressNetmaskAndGateway)
{
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", "192.168.5.20", "255.255.255.0", "192.168.5.1"), 0);
    EXPECT_NE(Addrs4().find("inet 192.168.5.20/24 "), std::string::npos) << Addrs4();
    EXPECT_EQ(famtest::CountOf(DefaultRoutes(), "default"), 1) << DefaultRoutes();
    EXPECT_NE(DefaultRoutes().find("default via 192.168.5.1 dev eth0"), std::string::npos) << DefaultRoutes();

    char ip[32] = "-", mask[32] = "-", gw[32] = "-";
    QV_DeviceSDK_Eth_GetIpconfig("eth0", ip, mask, gw);
    EXPECT_STREQ(ip, "192.168.5.20");
    EXPECT_STREQ(mask, "255.255.255.0");
    EXPECT_STREQ(gw, "192.168.5.1");

    // A new gateway replaces the old default route.
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", nullptr, nullptr, "192.168.5.254"), 0);
    EXPECT_EQ(famtest::CountOf(DefaultRoutes(), "default"), 1) << DefaultRoutes();
    EXPECT_NE(DefaultRoutes().find("default via 192.168.5.254 dev eth0"), std::string::npos) << DefaultRoutes();

    // A new netmask alone.
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", nullptr, "255.255.0.0", nullptr), 0);
    EXPECT_NE(Addrs4().find("inet 192.168.5.20/16 "), std::string::npos) << Addrs4();
}

TEST_F(EthTest, Ipv4FirstFailureEndsTheCall)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig(nullptr, "10.0.0.2", nullptr, nullptr), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", "10.0.0.300", "255.0.0.0", nullptr), -2);
    EXPECT_EQ(Addrs4(), "");
    // Address set, netmask refused, gateway never looked at.
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", "10.1.2.3", "255.255.0", "10.1.2.1"), -3);
    EXPECT_NE(Addrs4().find("inet 10.1.2.3/8 "), std::string::npos) << Addrs4();
    EXPECT_EQ(DefaultRoutes(), "");
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", nullptr, nullptr, "10.1.2.1;reboot"), -4);
    // A gateway the kernel cannot reach.
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", nullptr, nullptr, "172.16.0.1"), -4);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig("nosuch0", "10.1.2.4", nullptr, nullptr), -2);
    std::string out = testing::internal::GetCapturedStdout();
    for (const char *text : {"pEth para err ", "ip para err ", "netmask para err ", "gateway para err ",
                             "net_set_gateway_byname err", "net_set_ifaddr err", "FILE:QvDeviceSDK_Eth.cpp"}) {
        EXPECT_NE(out.find(text), std::string::npos) << text << " in " << out;
    }
    EXPECT_EQ(DefaultRoutes(), "");

    // Reading an interface without an address leaves the outputs alone.
    char ip[32] = "keep", mask[32] = "keep", gw[32] = "keep";
    QV_DeviceSDK_Eth_GetIpconfig("peer0", ip, mask, gw);
    EXPECT_STREQ(ip, "keep");
    EXPECT_STREQ(gw, "keep");
}

/* ---------------------------------------------------------------- MAC, link */

TEST_F(EthTest, MacAddress)
{
    char mac[32] = {};
    int len = 0;
    QV_DeviceSDK_Eth_GetHwaddr(mac, &len);
    EXPECT_STREQ(mac, kMac);
    EXPECT_EQ(len, 17);

    ASSERT_EQ(QV_DeviceSDK_Eth_SetHwaddr("02:AA:bb:cc:dd:01"), 0);
    QV_DeviceSDK_Eth_GetHwaddr2("eth0", mac, &len);
    EXPECT_STREQ(mac, "02:aa:bb:cc:dd:01");
    EXPECT_NE(Shell("ip -o link show dev eth0").find("link/ether 02:aa:bb:cc:dd:01"), std::string::npos);

    for (const char *bad : {"02:aa:bb:cc:dd", "02-aa-bb-cc-dd-02", "02:aa:bb:cc:dd:02 && reboot"}) {
        EXPECT_EQ(QV_DeviceSDK_Eth_SetHwaddr(bad), -1) << bad;
    }
    EXPECT_EQ(QV_DeviceSDK_Eth_SetHwaddr(nullptr), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetHwaddr2(nullptr, "02:aa:bb:cc:dd:03"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetHwaddr2("eth0 peer0", "02:aa:bb:cc:dd:03"), -1);
    QV_DeviceSDK_Eth_GetHwaddr2("eth0", mac, &len);
    EXPECT_STREQ(mac, "02:aa:bb:cc:dd:01");
    EXPECT_EQ(Slurp(famtest::SimDir() + "/commands.log").find("reboot"), std::string::npos);

    ASSERT_EQ(QV_DeviceSDK_Eth_SetHwaddr2("peer0", "02:aa:bb:cc:dd:04"), 0);
    QV_DeviceSDK_Eth_GetHwaddr2("peer0", mac, &len);
    EXPECT_STREQ(mac, "02:aa:bb:cc:dd:04");

    // An unknown interface leaves the outputs unchanged.
    strcpy(mac, "unchanged");
    len = 3;
    QV_DeviceSDK_Eth_GetHwaddr2("nosuch0", mac, &len);
    EXPECT_STREQ(mac, "unchanged");
    EXPECT_EQ(len, 3);
}

TEST_F(EthTest, LinkState)
{
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu(), 1);
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu2("eth0"), 1);
    Shell("ip link set peer0 down");
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu(), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu2("peer0"), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu2("nosuch0"), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu2("../../../proc/self"), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Link_Statu2(nullptr), 0);
}

TEST_F(EthTest, DefaultRouteInterface)
{
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", "192.168.7.2", "255.255.255.0", nullptr), 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("eth0", "192.168.7.1", 0), 0);
    EXPECT_NE(DefaultRoutes().find("default via 192.168.7.1 dev eth0"), std::string::npos) << DefaultRoutes();
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("eth0", nullptr, 5), 0);
    EXPECT_EQ(famtest::CountOf(DefaultRoutes(), "default"), 1) << DefaultRoutes();
    EXPECT_NE(DefaultRoutes().find("default dev eth0"), std::string::npos) << DefaultRoutes();

    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority(nullptr, nullptr, 0), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("nosuch0", nullptr, 0), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("../eth0", nullptr, 0), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("eth0", "192.168.7", 0), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("eth0", "192.168.7.1; reboot", 0), -1);
    // The route program refuses an unreachable gateway: reported.
    EXPECT_EQ(QV_DeviceSDK_Eth_Set_Priority("eth0", "10.99.0.1", 0), -1);
}

/* -------------------------------------------------------------------- DNS */

TEST_F(EthTest, NameServersInTheResolverFile)
{
    char out[128] = "x";
    QV_DeviceSDK_Eth_Init();
    QV_DeviceSDK_Eth_GetDNS(0, out);
    EXPECT_STREQ(out, "");

    // First write creates the file with all four slots.
    ASSERT_FALSE(famtest::FileExists("/mnt/usr/etc/resolv.conf"));
    ASSERT_EQ(QV_DeviceSDK_Eth_SetDNS(1, "8.8.4.4"), 0);
    EXPECT_EQ(Slurp("/mnt/usr/etc/resolv.conf"), "nameserver\nnameserver 8.8.4.4\nnameserver\nnameserver\n");

    // Later writes replace their two lines and keep everything else.
    famtest::WriteFile("/mnt/usr/etc/resolv.conf",
                       Slurp("/mnt/usr/etc/resolv.conf") + "search example.net\noptions timeout:1\n");
    ASSERT_EQ(QV_DeviceSDK_Eth_SetDNS(0, "1.1.1.1"), 0);
    ASSERT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(0, "2001:4860:4860::8888"), 0);
    EXPECT_EQ(Slurp("/mnt/usr/etc/resolv.conf"),
              "nameserver 1.1.1.1\nnameserver 8.8.4.4\nnameserver 2001:4860:4860::8888\n\n"
              "search example.net\noptions timeout:1\n");
    ASSERT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(1, "2606:4700:4700::1111"), 0);
    EXPECT_EQ(Slurp("/mnt/usr/etc/resolv.conf"),
              "nameserver 1.1.1.1\nnameserver 8.8.4.4\nnameserver 2001:4860:4860::8888\n"
              "nameserver 2606:4700:4700::1111\nsearch example.net\noptions timeout:1\n");

    QV_DeviceSDK_Eth_GetDNS(0, out);
    EXPECT_STREQ(out, "1.1.1.1");
    QV_DeviceSDK_Eth_GetDNS(1, out);
    EXPECT_STREQ(out, "8.8.4.4");
    QV_DeviceSDK_Eth_GetDNS_V6(0, out);
    EXPECT_STREQ(out, "2001:4860:4860::8888");
    QV_DeviceSDK_Eth_GetDNS_V6(1, out);
    EXPECT_STREQ(out, "2606:4700:4700::1111");
    strcpy(out, "untouched");
    QV_DeviceSDK_Eth_GetDNS(2, out);
    EXPECT_STREQ(out, "untouched");

    // Refused: nothing in the file changes.
    const std::string before = Slurp("/mnt/usr/etc/resolv.conf");
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS(2, "9.9.9.9"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS(0, nullptr), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS(0, "9.9.9"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS(0, "9.9.9.9\nnameserver 6.6.6.6"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(0, "::1\noptions debug"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(0, "1.2.3.4"), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(-1, "::1"), -1);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("serial_dns err,serial_dns = 2\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Qv_check_ipaddr_format err"), std::string::npos) << log;
    EXPECT_EQ(Slurp("/mnt/usr/etc/resolv.conf"), before);
    EXPECT_FALSE(famtest::FileExists("/tmp/resolv_tmpv4"));
}

TEST_F(EthTest, NameServersIntoAShortFile)
{
    famtest::WriteFile("/mnt/usr/etc/resolv.conf", "nameserver 9.9.9.9");
    ASSERT_EQ(QV_DeviceSDK_Eth_SetDNS_V6(1, "2001:db8::53"), 0);
    EXPECT_EQ(Slurp("/mnt/usr/etc/resolv.conf"), "nameserver 9.9.9.9\n\n\nnameserver 2001:db8::53\n");
}

TEST_F(EthTest, ResolverFileIsAlwaysWholeWhileProcessesRewriteIt)
{
    const char *kPath = "/mnt/usr/etc/resolv.conf";
    famtest::WriteFile(kPath, "nameserver 1.1.1.1\n\n\n\nsearch example.net\n");
    // Servers of different lengths, so that a mix of two writes would show.
    const char *const kServers[] = {"1.1.1.1", "100.100.100.100", "8.8.4.4", "192.168.200.254"};
    std::vector<pid_t> writers;
    fflush(stdout);
    for (const char *server : kServers) {
        pid_t pid = fork();
        if (pid == 0) {
            if (freopen("/dev/null", "w", stdout) == nullptr) {
                _exit(2);
            }
            QV_DeviceSDK_Eth_Init();
            for (int i = 0; i < 40; ++i) {
                if (QV_DeviceSDK_Eth_SetDNS(0, server) != 0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        writers.push_back(pid);
    }
    // Every state a reader meets is one writer's complete file.
    std::set<std::string> whole;
    for (const char *server : kServers) {
        whole.insert(std::string("nameserver ") + server + "\n\n\n\nsearch example.net\n");
    }
    std::set<std::string> bad;
    size_t running = writers.size();
    while (running > 0) {
        FILE *f = fopen(kPath, "rb");
        std::string text = "<missing>";
        if (f != nullptr) {
            text.clear();
            char buf[512];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
                text.append(buf, n);
            }
            fclose(f);
        }
        if (whole.count(text) == 0) {
            bad.insert(text);
        }
        for (pid_t &pid : writers) {
            int st = 0;
            if (pid > 0 && waitpid(pid, &st, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "a writer failed, status " << st;
                pid = -1;
                --running;
            }
        }
    }
    EXPECT_TRUE(bad.empty()) << bad.size() << " torn states, e.g. '" << *bad.begin() << "'";
    EXPECT_EQ(whole.count(Slurp(kPath)), 1u) << Slurp(kPath);
}

/* ------------------------------------------------------------------- IPv6 */

TEST_F(EthTest, Ipv6StaticAddressAndGateway)
{
    LPR_SKIP_UNDER_QEMU(lpr_testing::kQemuNoIpv6AddressIoctls);
    testing::internal::CaptureStdout();
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8:1::20", 64, "2001:db8:1::1"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("2001:db8:1::20 is global addr!\n"), std::string::npos) << out;
    EXPECT_NE(Addrs6().find("inet6 2001:db8:1::20/64 scope global"), std::string::npos) << Addrs6();
    EXPECT_NE(DefaultRoutes6().find("default via 2001:db8:1::1 dev eth0 metric 1 "), std::string::npos)
        << DefaultRoutes6();

    char addr[128] = {}, gw[128] = {};
    int prefix = 0;
    QV_DeviceSDK_Eth_GetIpconfig_V6("eth0", QV_IPV6_KIND_MANUAL, addr, &prefix, gw);
    EXPECT_STREQ(addr, "2001:db8:1::20");
    EXPECT_EQ(prefix, 64);
    EXPECT_STREQ(gw, "2001:db8:1::1");
    ASSERT_EQ(net_get_ipv6_gateway("eth0", QV_IPV6_KIND_MANUAL, gw, sizeof gw), 0);
    EXPECT_STREQ(gw, "2001:db8:1::1");

    // New address and gateway replace the old ones.
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8:1::21", 80, "2001:db8:1::fe"), 0);
    EXPECT_EQ(Addrs6().find("2001:db8:1::20/"), std::string::npos) << Addrs6();
    EXPECT_NE(Addrs6().find("inet6 2001:db8:1::21/80 scope global"), std::string::npos) << Addrs6();
    EXPECT_EQ(famtest::CountOf(DefaultRoutes6(), "default"), 1) << DefaultRoutes6();
    EXPECT_NE(DefaultRoutes6().find("default via 2001:db8:1::fe dev eth0"), std::string::npos) << DefaultRoutes6();

    // The same values again change nothing, not even a route removed behind our back.
    Shell("ip -6 route del default");
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8:1::21", 80, "2001:db8:1::fe"), 0);
    EXPECT_EQ(DefaultRoutes6(), "");
}

TEST_F(EthTest, Ipv6RefusesAddressesThatAreNotGlobal)
{
    testing::internal::CaptureStdout();
    for (const char *bad : {"fe80::1", "febf::1", "fec0::1", "ff02::1", "2001:db8::zz", "10.0.0.1"}) {
        EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", bad, 64, "2001:db8::1"), -1) << bad;
    }
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8::5", 64, nullptr), -1);
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6(nullptr, "2001:db8::5", 64, "2001:db8::1"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("fe80::1 is not global addr!"), std::string::npos) << out;
    EXPECT_NE(out.find("2001:db8::zz cannot parse addr!"), std::string::npos) << out;
    EXPECT_EQ(Addrs6(), "");
    EXPECT_EQ(DefaultRoutes6(), "");

    // A gateway that does not parse: the address is set, the call fails.
    EXPECT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8::5", 64, "gw"), -1);
    EXPECT_NE(Addrs6().find("2001:db8::5/64"), std::string::npos);
    EXPECT_EQ(DefaultRoutes6(), "");
}

TEST_F(EthTest, Ipv6AddressKinds)
{
    LPR_SKIP_UNDER_QEMU(lpr_testing::kQemuNoIpv6AddressIoctls);
    // Stateless address from the MAC 02:11:22:33:44:55 (identifier 0011:22ff:fe33:4455, whose
    // first group starts with 0), a DHCPv6 lease and a manual address.
    Shell("ip -6 addr add 2001:db8:2::11:22ff:fe33:4455/64 dev eth0");
    Shell("ip -6 addr add 2001:db8:3::99/128 dev eth0");
    Shell("ip -6 addr add 2001:db8:4::7/96 dev eth0");
    famtest::WriteFile("/tmp/dhcpv6_eth0", "2001:db8:3::99\n");

    char eui[64] = {};
    ASSERT_EQ(net_ipv6_mac_make_addr("eth0", eui), 0);
    EXPECT_STREQ(eui, "0011:22ff:fe33:4455");

    struct Case {
        int kind;
        const char *addr;
        int prefix;
    } cases[] = {
        {QV_IPV6_KIND_SLAAC, "2001:db8:2:0:11:22ff:fe33:4455", 64},
        {QV_IPV6_KIND_DHCP, "2001:db8:3::99", 128},
        {QV_IPV6_KIND_MANUAL, "2001:db8:4::7", 96},
    };
    for (const Case &c : cases) {
        char addr[128] = {}, gw[128] = "x";
        int prefix = 0;
        QV_DeviceSDK_Eth_GetIpconfig_V6("eth0", c.kind, addr, &prefix, gw);
        EXPECT_STREQ(addr, c.addr) << c.kind;
        EXPECT_EQ(prefix, c.prefix) << c.kind;
        if (c.kind != QV_IPV6_KIND_MANUAL) {
            EXPECT_STREQ(gw, "::") << c.kind;
        }
    }

    // Setting a static address replaces only the manual one.
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig_V6("eth0", "2001:db8:5::1", 64, "2001:db8:5::ff"), 0);
    const std::string a = Addrs6();
    EXPECT_EQ(a.find("2001:db8:4::7/"), std::string::npos) << a;
    EXPECT_NE(a.find("2001:db8:2:0:11:22ff:fe33:4455/64"), std::string::npos) << a;
    EXPECT_NE(a.find("2001:db8:3::99/128"), std::string::npos) << a;
    EXPECT_NE(a.find("2001:db8:5::1/64"), std::string::npos) << a;

    // Without the lease file that address is manual; none of a kind gives "::".
    unlink("/tmp/dhcpv6_eth0");
    char addr[128] = {}, gw[128] = {};
    int prefix = 0;
    EXPECT_EQ(net_get_ifaddr_v6("eth0", QV_IPV6_KIND_DHCP, addr, &prefix), -1);
    EXPECT_STREQ(addr, "::");
    QV_DeviceSDK_Eth_GetIpconfig_V6("peer0", QV_IPV6_KIND_MANUAL, addr, &prefix, gw);
    EXPECT_STREQ(addr, "::");
}

/* ------------------------------------------------------- interface table */

TEST_F(EthTest, MainInterfaceAndTableByBoard)
{
    const std::set<uint32_t> two = {0x4083, 0x40C3, 0x4203, 0x4283, 0x42C3, 0x4303, 0x4343, 0x4403};
    ASSERT_EQ(QV_DeviceSDK_Eth_SetIpconfig("eth0", "192.168.9.9", "255.255.255.0", "192.168.9.1"), 0);
    for (uint32_t code : famtest::AllBoards()) {
        QvDeviceSDK_VerUsed = static_cast<int32_t>(code);
        EXPECT_STREQ(QV_DeviceSDK_Eth_Init(), code == 0x3013 ? "usb0" : "eth0") << famtest::Hex(code);
        QvNetInfo *t = QV_DeviceSDK_Eth_Init2();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->count, two.count(code) ? 2 : 1) << famtest::Hex(code);
    }
    QvDeviceSDK_VerUsed = 0x4083;
    QvNetInfo *t = QV_DeviceSDK_Eth_Init2();
    EXPECT_STREQ(t->entry[0].name, "eth0");
    EXPECT_STREQ(t->entry[0].mac, kMac);
    EXPECT_STREQ(t->entry[0].ipaddr, "192.168.9.9");
    EXPECT_STREQ(t->entry[0].netmask, "255.255.255.0");
    EXPECT_STREQ(t->entry[0].gateway, "192.168.9.1");
    EXPECT_EQ(t->entry[0].link, 1);
    EXPECT_STREQ(t->entry[1].name, "eth1");
    EXPECT_STREQ(t->entry[1].ipaddr, "");
    EXPECT_EQ(t->entry[1].link, 0);
    EXPECT_EQ(QV_DeviceSDK_Eth_Init2(), t) << "refreshed in place";
}

} // namespace
