/* RS-485 serial ports and the low-level log counters. */
#ifndef QV_DEVICESDK_TTY_H
#define QV_DEVICESDK_TTY_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_TTY_MAX_PORTS 4

/* Port functions (capability bits). */
#define QV_TTY_FUNC_DATA 2
#define QV_TTY_FUNC_EXTFILL 4

/* Attribute codes. */
#define QV_TTY_DATA_6 2
#define QV_TTY_DATA_7 4
#define QV_TTY_DATA_8 8
#define QV_TTY_PARITY_NONE 1
#define QV_TTY_PARITY_ODD 2
#define QV_TTY_PARITY_EVEN 4
#define QV_TTY_STOP_1 1
#define QV_TTY_STOP_2 4
#define QV_TTY_BAUD_300 1
#define QV_TTY_BAUD_600 2
#define QV_TTY_BAUD_1200 4
#define QV_TTY_BAUD_2400 8
#define QV_TTY_BAUD_4800 16
#define QV_TTY_BAUD_9600 32
#define QV_TTY_BAUD_19200 64
#define QV_TTY_BAUD_38400 128
#define QV_TTY_BAUD_57600 256
#define QV_TTY_BAUD_115200 512

/* The port table (25 words). */
typedef struct QvTtyInfo_St {
    uint32_t num;
    uint32_t capability[QV_TTY_MAX_PORTS];
    uint32_t kind[QV_TTY_MAX_PORTS];
    uint32_t baud[QV_TTY_MAX_PORTS];
    uint32_t databits[QV_TTY_MAX_PORTS];
    uint32_t parity[QV_TTY_MAX_PORTS];
    uint32_t stopbits[QV_TTY_MAX_PORTS];
} QvTtyInfo_St;

extern QVDEVSDK_API QvTtyInfo_St QvTtyInfo;
extern QVDEVSDK_API int32_t QvTtyFd[QV_TTY_MAX_PORTS];
extern QVDEVSDK_API int32_t qvTtyCurFuc[QV_TTY_MAX_PORTS];

QVDEVSDK_API QvTtyInfo_St *QV_DeviceSDK_TTY_Init(uint32_t board_version);
QVDEVSDK_API int QV_DeviceSDK_TTY_GetFd(int port);
QVDEVSDK_API int QV_Device_SDK_TTY_SetAttrSetAttr(int port, int databits, int parity, int stopbits, int baud);
QVDEVSDK_API int QV_DeviceSDK_TTY_Func_Switch(int port, int func);
QVDEVSDK_API int QV_DeviceSDK_TTY_get_func(int port);
QVDEVSDK_API int QV_DeviceSDK_TTY_get_byte_to_read(int port, int *bytes);
QVDEVSDK_API int QV_DeviceSDK_TTY_Release(void);

/* Low-level log counters. */
#define QV_LLLOG_ETH_LINKDOWN 0
#define QV_LLLOG_PART_MOUNT 1
#define QV_LLLOG_USR_BACKUP 2

#define QV_LLLOG_LINKDOWN_FILE "/proc/qv_eth_linkdown_count"
#define QV_LLLOG_PART_MOUNT_FILE "/tmp/part_mountLog_file.txt"
#define QV_LLLOG_USR_BACKUP_FILE "/tmp/usrB_Log_file.txt"

typedef struct QvLowLevelLog {
    int32_t id;
    int32_t value;
} QvLowLevelLog;

/* kind 0 and 2 write out[0].id only; kind 1 writes six pairs. */
QVDEVSDK_API int QV_DeviceSDK_Get_LowLevel_Log(int kind, QvLowLevelLog *out);

#ifdef __cplusplus
}
#endif

#endif
