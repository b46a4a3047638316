/* Real-time clock, system time and the device's time zone.
 *
 * The RTC keeps UTC; callers see local wall time shifted by the zone of /mnt/usr/etc/TZ.
 * The zone is stored twice: as a POSIX rule (TZ) and as a zic source (GlibTimeRule) that
 * zic compiles into /mnt/usr/etc/localtime. */
#include "QvDeviceSDK_Rtc.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kWeekdayNames[7] = {"Sun", "Mon", "Tues", "Wed", "Thur", "Fri", "Sat"};

char g_week_str[20];

bool in_range(int v, int lo, int hi)
{
    return v >= lo && v <= hi;
}

/* Replaces a file with text (temporary file, flush, rename), so a reader or a reboot sees
 * the old or the new zone whole, never an empty or half-written one. 0, or -1 (the file
 * unchanged) when it cannot be written. */
int write_whole_file(const char *path, const char *text)
{
    if (qvio_replace_file(path, text, strlen(text), 0644) != 0) {
        QVDEV_ERR("write %s err\n", path);
        return -1;
    }
    return 0;
}

int rtc_read(struct rtc_time *rt)
{
    int fd = qvio_open("/dev/rtc0", O_RDONLY);
    if (fd < 0) {
        QVDEV_ERR("QV_DeviceSDK_RTC_GetTime open err");
        return -1;
    }
    int rc = qvio_ioctl(fd, RTC_RD_TIME, rt);
    qvio_close(fd);
    if (rc < 0) {
        QVDEV_ERR("QV_DeviceSDK_RTC_GetTime ioctl err");
        return rc;
    }
    return 0;
}

int rtc_write(const struct rtc_time *rt)
{
    int fd = qvio_open("/dev/rtc0", O_RDWR);
    if (fd < 0) {
        QVDEV_ERR("rtc device open err");
        return -1;
    }
    int rc = qvio_ioctl(fd, RTC_SET_TIME, const_cast<struct rtc_time *>(rt));
    qvio_close(fd);
    if (rc < 0) {
        QVDEV_ERR("rtc device RTC_SET_TIME err");
        return -1;
    }
    return 0;
}

} // namespace

extern "C" {

const char *glibc_get_week_str(int week, int wday)
{
    if (!in_range(wday, 0, 6) || !in_range(week, 1, 5)) {
        g_week_str[0] = '\0';
        return g_week_str;
    }
    if (week == 5) {
        snprintf(g_week_str, sizeof(g_week_str), "last%s", kWeekdayNames[wday]);
    } else {
        snprintf(g_week_str, sizeof(g_week_str), "%s>=%d", kWeekdayNames[wday], (week - 1) * 7 + 1);
    }
    return g_week_str;
}

int QV_DeviceSDK_Set_TimeZone(int zone, int dst, int shift, int start_month, int start_week, int start_wday,
                              int start_hour, int end_month, int end_week, int end_wday, int end_hour)
{
    if (dst) {
        if (!in_range(shift, -120, 120) || !in_range(start_month, 1, 12) || !in_range(start_week, 1, 5) ||
            !in_range(start_wday, 0, 6) || !in_range(start_hour, 0, 23) || !in_range(end_month, 1, 12) ||
            end_month <= start_month || !in_range(end_week, 1, 5) || !in_range(end_wday, 0, 6) ||
            !in_range(end_hour, 0, 23)) {
            QVDEV_ERR("time zone para err");
            return -1;
        }
    }
    struct stat st;
    if (stat(QV_TZ_DIR, &st) != 0 && mkdir(QV_TZ_DIR, 0700) != 0) {
        QVDEV_ERR("mkdir /mnt/usr/etc err");
        return -1;
    }

    /* POSIX rule: a zone east of UTC carries '-'. */
    char posix[160];
    int zabs = abs(zone);
    char zsign = zone >= 1 ? '-' : '+';
    if (dst) {
        int dzone = zone + shift;
        int dabs = abs(dzone);
        snprintf(posix, sizeof(posix),
                 "%s%c%02d:%02d:%02d%s%c%02d:%02d:%02d,M%d.%d.%d/%02d:%02d:%02d,M%d.%d.%d/%02d:%02d:%02d\n", "GMT",
                 zsign, zabs / 60, zabs % 60, 0, "DST", dzone >= 1 ? '-' : '+', dabs / 60, dabs % 60, 0,
                 start_month, start_week, start_wday, start_hour, 0, 0, end_month, end_week, end_wday, end_hour, 0,
                 0);
    } else {
        snprintf(posix, sizeof(posix), "%s%c%02d:%02d:%02d\n", "GMT", zsign, zabs / 60, zabs % 60, 0);
    }
    if (write_whole_file(QV_TZ_FILE, posix) != 0) {
        return -1;
    }

    /* zic source: here a zone east of UTC is positive, written with a blank. */
    char rules[320];  /* room for the longest rules: a piece never gets cut short */
    size_t pos = 0;
    if (dst) {
        int sabs = abs(shift);
        pos += (size_t)snprintf(rules + pos, sizeof(rules) - pos, "Rule QVTZ min max - %s %s %d:00 %c%d:%02d D\n",
                        kMonthNames[start_month - 1], glibc_get_week_str(start_week, start_wday), start_hour,
                        shift >= 1 ? ' ' : '-', sabs / 60, sabs % 60);
        pos += (size_t)snprintf(rules + pos, sizeof(rules) - pos, "Rule QVTZ min max - %s %s %d:00 00:00 S\n",
                        kMonthNames[end_month - 1], glibc_get_week_str(end_week, end_wday), end_hour);
    }
    snprintf(rules + pos, sizeof(rules) - pos, "Zone localtime %c%d:%02d %s GMT\n", zone >= 1 ? ' ' : '-',
             zabs / 60, zabs % 60, dst ? "QVTZ" : "-");
    if (write_whole_file(QV_TZ_RULE_FILE, rules) != 0) {
        return -1;
    }

    const char *argv[] = {"zic", "-d", QV_TZ_DIR, QV_TZ_RULE_FILE, nullptr};
    if (qvio_exit_ok(qvio_run_argv(argv)) != 0) {
        QVDEV_ERR("zic %s err\n", QV_TZ_RULE_FILE);
        return -1;
    }
    return 0;
}

int QV_DeviceSDK_Get_TimeZone(void)
{
    FILE *fp = fopen(QV_TZ_FILE, "r");
    if (fp == nullptr) {
        return 0;
    }
    char line[128];
    bool have = fgets(line, sizeof(line), fp) != nullptr;
    fclose(fp);
    if (!have || line[0] == '\0') {
        return 0;
    }
    char sign = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    /* A line we cannot read as "GMT<sign>hh:mm" is as good as none: fall back to the default. */
    if (strstr(line, "GMT") == nullptr || sscanf(line, "GMT%c%02d:%02d:%02d", &sign, &hours, &minutes, &seconds) < 3) {
        QVDEV_WARN("%s holds no GMT rule, writing the default\n", QV_TZ_FILE);
        QV_DeviceSDK_Set_TimeZone(480, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        return 480;
    }
    int total = hours < 0 ? -(-hours * 60) - minutes : hours * 60 + minutes;
    return sign == '-' ? total : -total;
}

int QV_DeviceSDK_RTC_GetTime(int unused, QvRtcTime *out)
{
    (void)unused;
    if (out == nullptr) {
        return -1;
    }
    if (QvDevSem_Lock(QvSem[QV_SEM_IDX_RTC]) != 0) {
        return -1;
    }
    struct rtc_time rt;
    memset(&rt, 0, sizeof(rt));
    int rc = rtc_read(&rt);
    if (rc == 0) {
        struct tm tm;
        memset(&tm, 0, sizeof(tm));
        tm.tm_sec = rt.tm_sec;
        tm.tm_min = rt.tm_min;
        tm.tm_hour = rt.tm_hour;
        tm.tm_mday = rt.tm_mday;
        tm.tm_mon = rt.tm_mon;
        tm.tm_year = rt.tm_year;
        tm.tm_isdst = 0;
        time_t t = mktime(&tm) + static_cast<time_t>(QV_DeviceSDK_Get_TimeZone()) * 60;
        struct tm local;
        localtime_r(&t, &local);
        out->year = local.tm_year + 1900;
        out->month = local.tm_mon + 1;
        out->day = local.tm_mday;
        out->hour = local.tm_hour;
        out->minute = local.tm_min;
        out->second = local.tm_sec;
    }
    QvDevSem_UnLock(QvSem[QV_SEM_IDX_RTC]);
    return rc;
}

int QV_DeviceSDK_RTC_SetTime(int unused, const QvRtcTime *in)
{
    (void)unused;
    if (in == nullptr) {
        return -1;
    }
    if (QvDevSem_Lock(QvSem[QV_SEM_IDX_RTC]) != 0) {
        return -1;
    }
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    tm.tm_year = in->year - 1900;
    tm.tm_mon = in->month - 1;
    tm.tm_mday = in->day;
    tm.tm_hour = in->hour;
    tm.tm_min = in->minute;
    tm.tm_sec = in->second;
    tm.tm_isdst = -1;
    const time_t local = mktime(&tm);
    if (local == static_cast<time_t>(-1)) {
        /* Past what time_t holds (2038-01-19 where it has 32 bits): never write another date. */
        QVDEV_ERR("rtc time not representable");
        QvDevSem_UnLock(QvSem[QV_SEM_IDX_RTC]);
        return -1;
    }
    time_t t = local - static_cast<time_t>(QV_DeviceSDK_Get_TimeZone()) * 60;
    struct tm utc;
    localtime_r(&t, &utc);
    struct rtc_time rt;
    memset(&rt, 0, sizeof(rt));
    rt.tm_sec = utc.tm_sec;
    rt.tm_min = utc.tm_min;
    rt.tm_hour = utc.tm_hour;
    rt.tm_mday = utc.tm_mday;
    rt.tm_mon = utc.tm_mon;
    rt.tm_year = utc.tm_year;
    int rc = rtc_write(&rt);
    QvDevSem_UnLock(QvSem[QV_SEM_IDX_RTC]);
    return rc;
}

int QV_DeviceSDK_Set_Sys_Time(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    struct timeval tv;
    tv.tv_sec = mktime(&tm);
    tv.tv_usec = 0;
    if (tv.tv_sec == static_cast<time_t>(-1)) {
        QVDEV_ERR("system time not representable");
        return -1;
    }
    if (qvio_settimeofday(&tv) != 0) {
        QVDEV_ERR("settimeofday err");
        return -1;
    }
    return 0;
}

} // extern "C"
