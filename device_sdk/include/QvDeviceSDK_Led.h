/* Lamps of the board: fill lights, colour LEDs, status LEDs, flash LED and an external fill
 * light on a serial port, set by (kind, index, value, extra). */
#ifndef QV_DEVICESDK_LED_H
#define QV_DEVICESDK_LED_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* LED kinds. */
#define QV_LED_KIND_SYSSTATUS 1
#define QV_LED_KIND_FILL 2
#define QV_LED_KIND_COLOR 3
#define QV_LED_KIND_4GSTATUS 4
#define QV_LED_KIND_NETSTATUS 5
#define QV_LED_KIND_INFRARED 6
#define QV_LED_KIND_FLASH 7
#define QV_LED_KIND_EXTFILL 8

/* Fill-light modes. */
#define QV_LED_MODE_LEVEL_LINES 0
#define QV_LED_MODE_PWM 1
#define QV_LED_MODE_PWM_TABLE 2
#define QV_LED_MODE_EXTFILL 4

#define QV_LED_MAX_ENTRIES 10

typedef struct QvLedEntry {
    uint32_t kind;
    uint32_t index;     /* GPIO major id, PWM channel or serial port */
    uint32_t max_level; /* highest value accepted */
    uint32_t colours;   /* colour codes allowed (bit set), colour LEDs only */
} QvLedEntry;

typedef struct QvLedState {
    uint32_t mode;
    uint32_t value; /* last value set successfully */
    uint32_t extra; /* last extra argument set successfully */
    uint32_t duty_table[10];
} QvLedState;

/* The LED table (684 bytes). */
typedef struct QVLedInfo {
    uint32_t count;
    QvLedEntry entry[QV_LED_MAX_ENTRIES];
    QvLedState state[QV_LED_MAX_ENTRIES];
} QVLedInfo;

#ifdef __cplusplus
static_assert(sizeof(QVLedInfo) == 684, "QVLedInfo is 684 bytes");
#else
_Static_assert(sizeof(QVLedInfo) == 684, "QVLedInfo is 684 bytes");
#endif

QVDEVSDK_API QVLedInfo *QV_DeviceSDK_LED_Init(uint32_t board_version);
QVDEVSDK_API int QV_DeviceSDK_SetLed(int kind, int index, int value, int extra);
QVDEVSDK_API int QV_DeviceSDK_GetLed(int kind, int index, int *value, int *extra);
QVDEVSDK_API void QV_DeviceSDK_LED_Release(void);

#ifdef __cplusplus
}
#endif

#endif
