/* Time zone files, the compiled zone, the RTC in local time and the system clock. */
#include "QvDeviceSDK_Rtc.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <ctime>
#include <gtest/gtest.h>

using famtest::FileExists;
using famtest::Slurp;
using famtest::Shell;

namespace {

time_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return timegm(&tm);
}

class TimeZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board sandbox (run through ctest / qvboard-sandbox)";
        }
        if (Shell("stat -f -c %T /mnt").find("tmpfs") == std::string::npos) {
            GTEST_SKIP() << "/mnt is not a private tmpfs here; refusing to write the time-zone files";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        unlink(QV_TZ_FILE);
        unlink(QV_TZ_RULE_FILE);
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    /* Local time of an instant under the compiled zone and under the POSIX rule. */
    static std::string DateWith(const std::string &tz, long epoch)
    {
        return Shell("TZ='" + tz + "' date -d @" + std::to_string(epoch) + " '+%Y-%m-%d %H:%M'");
    }
};

struct ZoneCase {
    const char *name;
    int args[11];
    const char *posix;
    const char *rules;
    int read_back;
    long probe_epoch;       /* an instant ... */
    const char *probe_local; /* ... and its local time in the zone */
};

const ZoneCase kZones[] = {
    {"utc8", {480, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "GMT-08:00:00\n", "Zone localtime  8:00 - GMT\n", 480,
     1700000000, "2023-11-15 06:13\n"},
    {"utc", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "GMT+00:00:00\n", "Zone localtime -0:00 - GMT\n", 0, 1700000000,
     "2023-11-14 22:13\n"},
    {"west_half_hour", {-330, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "GMT+05:30:00\n", "Zone localtime -5:30 - GMT\n", -330,
     1700000000, "2023-11-14 16:43\n"},
    {"east_dst_summer",
     {60, 1, 60, 3, 5, 0, 2, 10, 5, 0, 3},
     "GMT-01:00:00DST-02:00:00,M3.5.0/02:00:00,M10.5.0/03:00:00\n",
     "Rule QVTZ min max - Mar lastSun 2:00  1:00 D\n"
     "Rule QVTZ min max - Oct lastSun 3:00 00:00 S\n"
     "Zone localtime  1:00 QVTZ GMT\n",
     60, 1719792000 /* 2024-07-01 00:00 UTC */, "2024-07-01 02:00\n"},
    {"east_dst_winter",
     {60, 1, 60, 3, 2, 0, 2, 10, 1, 6, 3},
     "GMT-01:00:00DST-02:00:00,M3.2.0/02:00:00,M10.1.6/03:00:00\n",
     "Rule QVTZ min max - Mar Sun>=8 2:00  1:00 D\n"
     "Rule QVTZ min max - Oct Sat>=1 3:00 00:00 S\n"
     "Zone localtime  1:00 QVTZ GMT\n",
     60, 1704067200 /* 2024-01-01 00:00 UTC */, "2024-01-01 01:00\n"},
};

void PrintTo(const ZoneCase &c, std::ostream *os)
{
    *os << c.name;
}

class ZoneTable : public TimeZoneTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ZoneTable, WritesBothFilesCompilesAndReadsBack)
{
    const ZoneCase &c = GetParam();
    const int *a = c.args;
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]), 0);
    EXPECT_EQ(Slurp(QV_TZ_FILE), c.posix);
    EXPECT_EQ(Slurp(QV_TZ_RULE_FILE), c.rules);
    EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), c.read_back);

    // The compiled zone and the POSIX rule tell the same local time.
    ASSERT_TRUE(FileExists("/mnt/usr/etc/localtime"));
    EXPECT_EQ(DateWith(":/mnt/usr/etc/localtime", c.probe_epoch), c.probe_local);
    std::string rule = Slurp(QV_TZ_FILE);
    rule.pop_back();
    EXPECT_EQ(DateWith(rule, c.probe_epoch), c.probe_local);
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTable, ::testing::ValuesIn(kZones),
                         [](const testing::TestParamInfo<ZoneCase> &i) { return std::string(i.param.name); });

TEST_F(TimeZoneTest, RefusesBadDaylightSavingWithoutWriting)
{
    struct Bad {
        const char *what;
        int args[11];
    } bad[] = {
        {"end month before start", {60, 1, 60, 10, 5, 0, 2, 3, 5, 0, 3}},
        {"end month equals start", {60, 1, 60, 3, 5, 0, 2, 3, 5, 0, 3}},
        {"start hour 24", {60, 1, 60, 3, 5, 0, 24, 10, 5, 0, 3}},
        {"end hour -1", {60, 1, 60, 3, 5, 0, 2, 10, 5, 0, -1}},
        {"shift 121", {60, 1, 121, 3, 5, 0, 2, 10, 5, 0, 3}},
        {"week 6", {60, 1, 60, 3, 6, 0, 2, 10, 5, 0, 3}},
        {"weekday 7", {60, 1, 60, 3, 5, 7, 2, 10, 5, 0, 3}},
        {"month 13", {60, 1, 60, 3, 5, 0, 2, 13, 5, 0, 3}},
        {"start month 0", {60, 1, 60, 0, 5, 0, 2, 10, 5, 0, 3}},
    };
    for (const Bad &b : bad) {
        const int *a = b.args;
        EXPECT_EQ(QV_DeviceSDK_Set_TimeZone(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]), -1)
            << b.what;
    }
    EXPECT_FALSE(FileExists(QV_TZ_FILE));
    EXPECT_FALSE(FileExists(QV_TZ_RULE_FILE));
    // Without daylight saving the other arguments are not looked at.
    EXPECT_EQ(QV_DeviceSDK_Set_TimeZone(-60, 0, 999, 99, 99, 99, 99, 0, 0, 0, 0), 0);
    EXPECT_EQ(Slurp(QV_TZ_FILE), "GMT+01:00:00\n");
}

TEST_F(TimeZoneTest, WeekDayField)
{
    EXPECT_STREQ(glibc_get_week_str(2, 0), "Sun>=8");
    EXPECT_STREQ(glibc_get_week_str(5, 6), "lastSat");
    EXPECT_STREQ(glibc_get_week_str(1, 2), "Tues>=1");
    EXPECT_STREQ(glibc_get_week_str(4, 4), "Thur>=22");
    EXPECT_STREQ(glibc_get_week_str(3, 1), "Mon>=15");
    EXPECT_STREQ(glibc_get_week_str(0, 0), "");
    EXPECT_STREQ(glibc_get_week_str(1, 7), "");
}

TEST_F(TimeZoneTest, ReadingAnUnusableFile)
{
    // No file, or an empty one: zone 0, nothing written.
    EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), 0);
    EXPECT_FALSE(FileExists(QV_TZ_FILE));
    famtest::WriteFile(QV_TZ_FILE, "");
    EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), 0);

    // A rule that is not ours, or a broken one: the default UTC+8 rule is written back.
    for (const char *text : {"UTC\n", "GMTx\n", "CST-8\n"}) {
        famtest::WriteFile(QV_TZ_FILE, text);
        EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), 480) << text;
        EXPECT_EQ(Slurp(QV_TZ_FILE), "GMT-08:00:00\n") << text;
        EXPECT_EQ(Slurp(QV_TZ_RULE_FILE), "Zone localtime  8:00 - GMT\n");
    }
    // The daylight-saving part of a rule does not change the zone.
    famtest::WriteFile(QV_TZ_FILE, "GMT+05:30:00DST+04:30:00,M3.5.0/02:00:00,M10.5.0/03:00:00\n");
    EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), -330);
}

TEST_F(TimeZoneTest, FailedCompileKeepsThePreviousZone)
{
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(480, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    const std::string compiled = Slurp("/mnt/usr/etc/localtime");
    ASSERT_FALSE(compiled.empty());

    // A zic that fails, found first on PATH.
    const std::string stub = famtest::SimDir() + "/bin/zic";
    famtest::WriteFile(stub, "#!/bin/sh\nexit 1\n");
    chmod(stub.c_str(), 0755);
    EXPECT_EQ(QV_DeviceSDK_Set_TimeZone(-60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), -1);
    unlink(stub.c_str());

    EXPECT_EQ(Slurp(QV_TZ_FILE), "GMT+01:00:00\n");
    EXPECT_EQ(Slurp(QV_TZ_RULE_FILE), "Zone localtime -1:00 - GMT\n");
    EXPECT_EQ(Slurp("/mnt/usr/etc/localtime"), compiled);
}

TEST_F(TimeZoneTest, WriteThatCannotCompleteKeepsThePreviousZone)
{
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(480, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    const std::string rules = Slurp(QV_TZ_RULE_FILE);

    // The disk fills up after a few bytes of the new rule: the call fails and both files keep
    // the previous zone whole (never a truncated rule that reads back as another zone).
    testing::internal::CaptureStdout();
    int rc = famtest::WithFileSizeLimit(4, [] {
        return QV_DeviceSDK_Set_TimeZone(-330, 1, 60, 3, 5, 0, 2, 10, 5, 0, 3);
    });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(Slurp(QV_TZ_FILE), "GMT-08:00:00\n");
    EXPECT_EQ(Slurp(QV_TZ_RULE_FILE), rules);
    EXPECT_EQ(QV_DeviceSDK_Get_TimeZone(), 480);
    const std::string names = Shell("ls -A " QV_TZ_DIR);
    EXPECT_EQ(names.find("TZ."), std::string::npos) << "no temporary file is left behind: " << names;
    EXPECT_EQ(names.find("GlibTimeRule."), std::string::npos) << names;
}

TEST_F(TimeZoneTest, ZoneFolderIsCreatedWhenMissing)
{
    Shell("rm -rf /mnt/usr/etc");
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    struct stat st;
    ASSERT_EQ(stat(QV_TZ_DIR, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Slurp(QV_TZ_FILE), "GMT+00:00:00\n");
}

/* ---------------------------------------------------------------- RTC */

class RtcTest : public TimeZoneTest {
protected:
    void SetUp() override
    {
        TimeZoneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    }
};

TEST_F(RtcTest, SetKeepsUtcAndGetGivesLocalTime)
{
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(480, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    QvRtcTime in = {2024, 3, 10, 12, 34, 56};
    ASSERT_EQ(QV_DeviceSDK_RTC_SetTime(0, &in), 0);

    // The clock itself holds UTC: 8 hours earlier.
    int64_t offset = 0;
    ASSERT_EQ(qvboard_read_int("rtc", &offset), 0);
    time_t rtc_now = time(nullptr) + offset;
    EXPECT_NEAR(static_cast<double>(rtc_now), static_cast<double>(Utc(2024, 3, 10, 4, 34, 56)), 2.0);

    QvRtcTime out = {};
    ASSERT_EQ(QV_DeviceSDK_RTC_GetTime(0, &out), 0);
    struct tm got = {};
    got.tm_year = out.year - 1900;
    got.tm_mon = out.month - 1;
    got.tm_mday = out.day;
    got.tm_hour = out.hour;
    got.tm_min = out.minute;
    got.tm_sec = out.second;
    EXPECT_NEAR(static_cast<double>(timegm(&got)), static_cast<double>(Utc(2024, 3, 10, 12, 34, 56)), 2.0);
}

// 2040 lies past a 32-bit time_t (the camera's): refused there rather than set as 1969.
TEST_F(RtcTest, TimesPastWhatTimeTHoldsAreRefused)
{
    const int want = sizeof(time_t) > 4 ? 0 : -1;
    QvRtcTime in = {2040, 2, 29, 12, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_RTC_SetTime(0, &in), want);
    EXPECT_EQ(QV_DeviceSDK_Set_Sys_Time(2040, 2, 29, 12, 0, 0), want);
    const std::string out = testing::internal::GetCapturedStdout();
    if (want != 0) {
        EXPECT_NE(out.find("rtc time not representable"), std::string::npos) << out;
        EXPECT_FALSE(FileExists(famtest::SimDir() + "/sysclock.log"));
    }
    // The lock was given back: a normal setting works.
    QvRtcTime ok = {2024, 3, 10, 12, 34, 56};
    EXPECT_EQ(QV_DeviceSDK_RTC_SetTime(0, &ok), 0);
}

TEST_F(RtcTest, ZoneWestOfUtcAcrossMidnight)
{
    ASSERT_EQ(QV_DeviceSDK_Set_TimeZone(-300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    QvRtcTime in = {2023, 12, 31, 22, 0, 0};
    ASSERT_EQ(QV_DeviceSDK_RTC_SetTime(0, &in), 0);
    const std::string log = famtest::Slurp(famtest::SimDir() + "/rtc.log");
    EXPECT_NE(log.find(" set " + std::to_string(Utc(2024, 1, 1, 3, 0, 0))), std::string::npos) << log;
}

TEST_F(RtcTest, DeviceFailures)
{
    QvRtcTime t = {2024, 1, 1, 0, 0, 0};
    ASSERT_EQ(qvboard_fault_set("open:rtc0", ENOENT, 2), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_RTC_GetTime(0, &t), -1);
    EXPECT_EQ(QV_DeviceSDK_RTC_SetTime(0, &t), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("QV_DeviceSDK_RTC_GetTime open err"), std::string::npos) << out;
    EXPECT_NE(out.find("rtc device open err"), std::string::npos) << out;

    ASSERT_EQ(qvboard_fault_set("ioctl:rtc0", EIO, 2), 0);
    testing::internal::CaptureStdout();
    EXPECT_LT(QV_DeviceSDK_RTC_GetTime(0, &t), 0);
    EXPECT_EQ(QV_DeviceSDK_RTC_SetTime(0, &t), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("QV_DeviceSDK_RTC_GetTime ioctl err"), std::string::npos) << out;
    EXPECT_NE(out.find("rtc device RTC_SET_TIME err"), std::string::npos) << out;

    // The lock was given back each time: a normal read works.
    EXPECT_EQ(QV_DeviceSDK_RTC_GetTime(0, &t), 0);
    EXPECT_EQ(QV_DeviceSDK_RTC_GetTime(0, nullptr), -1);
}

TEST_F(TimeZoneTest, RtcNeedsTheSemaphoreOfInit)
{
    // No QvDeviceSDK_Init in this process: the RTC lock cannot be taken.
    QvRtcTime t = {};
    EXPECT_EQ(QV_DeviceSDK_RTC_GetTime(0, &t), -1);
    EXPECT_EQ(QV_DeviceSDK_RTC_SetTime(0, &t), -1);
    EXPECT_FALSE(FileExists(famtest::SimDir() + "/rtc.log"));
}

TEST_F(TimeZoneTest, SystemTimeIsRecordedNotApplied)
{
    const time_t before = time(nullptr);
    ASSERT_EQ(QV_DeviceSDK_Set_Sys_Time(2030, 6, 1, 8, 0, 0), 0);
    EXPECT_LT(std::abs(time(nullptr) - before), 5) << "the host clock must not move";
    const std::string log = famtest::Slurp(famtest::SimDir() + "/sysclock.log");
    EXPECT_NE(log.find(" set " + std::to_string(Utc(2030, 6, 1, 8, 0, 0)) + "."), std::string::npos)
        << log;
}

} // namespace
