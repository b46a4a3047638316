/* 4G: modem detection from the board's lsusb, and the modem service as a peer process on the
 * System V message queues. */
#include "QvDeviceSDK_4G.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <cstring>
#include <gtest/gtest.h>

namespace {

using famtest::Shell;

TEST(UsbIdTest, LsusbLines)
{
    for (const char **id = Table_4G; *id != nullptr; ++id) {
        /* The board's lsusb prints ids without descriptions. */
        std::string line = std::string("Bus 001 Device 003: ID ") + *id + "\n";
        EXPECT_EQ(qv_usb_ids_match(line.c_str(), Table_4G), 1) << line;
    }
    const char *others = "Bus 001 Device 001: ID 1d6b:0002\n"
                         "Bus 001 Device 002: ID 0bda:f179\n"
                         "Bus 001 Device 003: ID 2c7c:0125 Quectel\n" /* an id with text behind it */
                         "Bus 002 Device 004:\n";
    EXPECT_EQ(qv_usb_ids_match(others, Table_4G), -1);
    char id[64];
    ASSERT_EQ(usb_id_of_line("Bus 001 Device 003: ID 2c7c:0125\n", id, 32), 0);
    EXPECT_STREQ(id, "2c7c:0125");
    ASSERT_EQ(usb_id_of_line("ID 2c7c:0125xyz\r\n", id, 32), 0);
    EXPECT_STREQ(id, "2c7c:0125") << "trailing characters that are no hex digit are cut";
    EXPECT_EQ(usb_id_of_line("Bus 001 Device 003: ID 2c7c:0125 abcdefghijklmnopqrstuv", id, 32), -1)
        << "32 characters or more behind ID";
    EXPECT_EQ(usb_id_of_line("no id here", id, 32), -1);
    EXPECT_EQ(qv_usb_ids_match("ID 2c7c:0125 Quectel EC25 with a very long description ending far beyond",
                               Table_4G), -1);
}

class ModemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty() || getenv("QVBOARD_SANDBOXED") == nullptr) {
            GTEST_SKIP() << "needs qvboard-sandbox with a private IPC namespace (run through ctest)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        dir_ = famtest::SimDir();
        Shell("mkdir -p " + dir_ + "/usb && : > " + dir_ + "/usb/lsusb");
    }
    std::string Peer(const std::string &args, int *st = nullptr)
    {
        const char *e = getenv("LPR_SOURCE_DIR");
        return Shell("/usr/bin/python3 " + std::string(e && *e ? e : LPR_SOURCE_DIR_PATH) +
                         "/device_sdk/tests/peers/modem_service.py " + args,
                     st);
    }
    std::string dir_;
};

TEST_F(ModemTest, DetectionStatusGpsImeiAndNat)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_4G_Init(), -1);
    Qv4GStatus st;
    EXPECT_EQ(QV_DeviceSDK_4G_GetInfo(&st), -1) << "queue not open yet";
    EXPECT_EQ(QV_DeviceSDK_4G_Start(nullptr), -1);
    famtest::WriteFile(dir_ + "/usb/lsusb", "Bus 001 Device 001: ID 1d6b:0002\n"
                                            "Bus 001 Device 003: ID 2c7c:0125\n");
    ASSERT_EQ(QV_DeviceSDK_4G_Init(), 0);
    ASSERT_EQ(QV_DeviceSDK_4G_Init(), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Not found 4G device"), std::string::npos);
    EXPECT_NE(Shell("ipcs -q").find("0x00223340"), std::string::npos) << Shell("ipcs -q");

    /* No serial port of the modem: zeros, even with a status waiting. */
    int rc = 0;
    Peer("post-status 27 1 89860012345678901234", &rc);
    ASSERT_EQ(rc, 0);
    memset(&st, 0x55, sizeof st);
    ASSERT_EQ(QV_DeviceSDK_4G_GetInfo(&st), 0);
    EXPECT_EQ(st.signal, 0);
    EXPECT_EQ(st.iccid[0], '\0');

    famtest::WriteFile(dir_ + "/dev/ttyUSB2", "");
    ASSERT_EQ(QV_DeviceSDK_4G_GetInfo(&st), 0);
    EXPECT_EQ(st.signal, 27);
    EXPECT_EQ(st.link, 1);
    EXPECT_EQ(st.net_type, 5);
    EXPECT_STREQ(st.iccid, "89860012345678901234");
    /* Nothing new waiting: the cached status stays. */
    memset(&st, 0, sizeof st);
    ASSERT_EQ(QV_DeviceSDK_4G_GetInfo(&st), 0);
    EXPECT_EQ(st.signal, 27);

    Peer("post-gps '$GPGGA,1' '$GPVTG,2'");
    char gps[256];
    testing::internal::CaptureStdout();
    ASSERT_EQ(QV_DeviceSDK_4G_GetGpsInfo(gps), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("g_gpsinfo.GpVTG = $GPVTG,2"), std::string::npos);
    EXPECT_STREQ(gps, "$GPGGA,1");
    EXPECT_STREQ(gps + 128, "$GPVTG,2");

    /* The first IMEI request finds no answer; the service answers it for the next call. */
    char imei[32] = "x";
    ASSERT_EQ(QV_DeviceSDK_4G_GetImei(imei, sizeof imei), 0);
    EXPECT_STREQ(imei, "");
    ASSERT_EQ((Peer("answer-imei 861234567890123", &rc), rc), 0);
    ASSERT_EQ(QV_DeviceSDK_4G_GetImei(imei, sizeof imei), 0);
    EXPECT_STREQ(imei, "861234567890123");

    /* APN record stored as it is. */
    Qv4GApn apn;
    memset(&apn, 0, sizeof apn);
    strcpy(apn.apn, "cmnet");
    apn.auth = 2;
    ASSERT_EQ(QV_DeviceSDK_4G_Start(&apn), 0);
    std::string stored = famtest::Slurp(QV_4G_APN_FILE);
    ASSERT_EQ(stored.size(), 196u);
    EXPECT_EQ(memcmp(stored.data(), &apn, 196), 0);
    EXPECT_EQ(QV_DeviceSDK_4G_Start(nullptr), 0);
    EXPECT_EQ(famtest::Slurp(QV_4G_APN_FILE), stored);

    /* Two NAT addresses while the service is not reading: one message, the second address. */
    testing::internal::CaptureStdout();
    ASSERT_EQ(QV_DeviceSDK_NetIf_NatRule_Config("10.1.1.1"), 0);
    ASSERT_EQ(QV_DeviceSDK_NetIf_NatRule_Config("10.2.2.2"), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("---->server_ip:10.2.2.2"), std::string::npos);
    EXPECT_NE(Shell("ipcs -q").find("0x00223360"), std::string::npos);
    EXPECT_EQ(Peer("read-nat"), "1 10.2.2.2\n");
    EXPECT_EQ(QV_DeviceSDK_NetIf_NatRule_Config(nullptr), -1);
}

TEST_F(ModemTest, NameServersBehindTheFirstTwoLines)
{
    char dns[QV_4G_MAX_DNS][24];
    EXPECT_EQ(QV_DeviceSDK_4G_Get_Dns(dns), -1);
    famtest::WriteFile("/mnt/usr/etc/resolv.conf", "nameserver 1.1.1.1\nnameserver 1.0.0.1\nnameserver 2001:db8::1\n"
                                                   "search x\nnameserver 10.0.0.53\n"
                                                   "nameserver 2001:0db8:0000:0000:0000:0000:0000:0053\n");
    ASSERT_EQ(QV_DeviceSDK_4G_Get_Dns(dns), 3);
    EXPECT_STREQ(dns[0], "2001:db8::1");
    EXPECT_STREQ(dns[1], "10.0.0.53");
    EXPECT_STREQ(dns[2], "2001:0db8:0000:0000:000") << "cut to 23 characters";
}

}  // namespace
