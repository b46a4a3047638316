/* Real-time clock, system time and the device's time zone. */
#ifndef QV_DEVICESDK_RTC_H
#define QV_DEVICESDK_RTC_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Local wall time. */
typedef struct QvRtcTime {
    int32_t year;  /* four digits */
    int32_t month; /* 1-12 */
    int32_t day;   /* 1-31 */
    int32_t hour;
    int32_t minute;
    int32_t second;
} QvRtcTime;

/* Files of the time zone. */
#define QV_TZ_DIR "/mnt/usr/etc"
#define QV_TZ_FILE "/mnt/usr/etc/TZ"
#define QV_TZ_RULE_FILE "/mnt/usr/etc/GlibTimeRule"

QVDEVSDK_API int QV_DeviceSDK_RTC_GetTime(int unused, QvRtcTime *out);
QVDEVSDK_API int QV_DeviceSDK_RTC_SetTime(int unused, const QvRtcTime *in);
QVDEVSDK_API int QV_DeviceSDK_Set_Sys_Time(int year, int month, int day, int hour, int minute, int second);

/* Zone offset in minutes east of UTC. */
QVDEVSDK_API int QV_DeviceSDK_Get_TimeZone(void);
/* zone: minutes east of UTC; dst: daylight saving on/off; shift: minutes (-120..120);
 * start/end: month 1-12, week 1-5 (5 = last), weekday 0-6 (0 Sunday), hour 0-23. */
QVDEVSDK_API int QV_DeviceSDK_Set_TimeZone(int zone, int dst, int shift, int start_month, int start_week,
                                           int start_wday, int start_hour, int end_month, int end_week,
                                           int end_wday, int end_hour);
/* Day field of a zic rule ("lastSun", "Sun>=8"); static buffer. */
QVDEVSDK_API const char *glibc_get_week_str(int week, int wday);

#ifdef __cplusplus
}
#endif

#endif
