/* Frame of the device SDK: start, board version, cross-process semaphores, device record,
 * chip temperature, reboot, register access, command runner and hardware watchdog. */
#ifndef QV_DEVICESDK_INIT_H
#define QV_DEVICESDK_INIT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Keys of the four cross-process semaphore sets, in the order of QvSem. */
#define QV_SEM_KEY_HWINFO 0x223310 /* device-record reads */
#define QV_SEM_KEY_DISK 0x223320   /* block-device operations */
#define QV_SEM_KEY_MOTOR 0x223330  /* lens motor moves */
#define QV_SEM_KEY_RTC 0x223350    /* RTC reads and writes */
#define QV_SEM_IDX_HWINFO 0
#define QV_SEM_IDX_DISK 1
#define QV_SEM_IDX_MOTOR 2
#define QV_SEM_IDX_RTC 3
#define QV_SEM_COUNT 4

/* Flash types kept in _g_lowlevel_flashType. */
#define QV_FLASH_TYPE_UNKNOWN (-1)
#define QV_FLASH_TYPE_NAND 0
#define QV_FLASH_TYPE_EMMC 2

/* Device-information area and the block handed to callers. */
#define QV_HWINFO_RECORD_SIZE 768
#define QV_HWINFO_BLOCK_SIZE 256

/* Offsets inside the device block (little-endian unless noted). */
#define QV_HWINFO_OFF_MAC 8          /* 6 bytes, wire order */
#define QV_HWINFO_OFF_SERIAL 14      /* 8 bytes, two big-endian 32-bit words */
#define QV_HWINFO_OFF_BATCH 22       /* 9 bytes, one decimal digit each */
#define QV_HWINFO_OFF_OEM 33         /* 7 bytes */
#define QV_HWINFO_OFF_HWVER 40       /* 4 bytes */
#define QV_HWINFO_OFF_KEPT 48        /* 32 bits */
#define QV_HWINFO_OFF_BOARD 52       /* 32 bits; 0 = never written */
#define QV_HWINFO_OFF_CHECK 128      /* 32 bits */
#define QV_HWINFO_OFF_VERSIONS 192   /* 8 entries of {type, value} */

/* A read request for the device-information source. The buffer address travels in a 64-bit
 * field so that the record has one layout for 32- and 64-bit callers and drivers. */
typedef struct QvHwInfoReadReq {
    uint32_t flash_type; /* QV_FLASH_TYPE_NAND or QV_FLASH_TYPE_EMMC: which form of the read */
    uint32_t offset;     /* byte offset inside the area */
    uint32_t length;     /* bytes wanted */
    uint32_t reserved;   /* 0 */
    uint64_t buffer;     /* caller's buffer address */
} QvHwInfoReadReq;

/* Process-wide state of the frame, exported for inspection. */
extern QVDEVSDK_API int32_t QvDeviceSDK_VerUsed;  /* board version in use, -1 at load */
extern QVDEVSDK_API int32_t QvSem[QV_SEM_COUNT];  /* semaphore-set ids, -1 until known */
extern QVDEVSDK_API int32_t _g_lowlevel_flashType; /* QV_FLASH_TYPE_* */
extern QVDEVSDK_API int32_t mem_fd;                /* /dev/mem during one register access */
extern QVDEVSDK_API void *virt_addr;               /* mapping of that access */

QVDEVSDK_API int QvDeviceSDK_Init(uint32_t board_version);
QVDEVSDK_API int QvDeviceSDK_Release(void);

/* The 256-byte device block, read afresh on every call; NULL on failure. */
QVDEVSDK_API unsigned char *Qv_DeviceSDK_GetSoftWareVer(void);
/* Submits one read to the device-information source: 0 when exactly req->length bytes came. */
QVDEVSDK_API int QV_GetHwInfoNew_Flash(QvHwInfoReadReq *req);

QVDEVSDK_API int Qv_DeviceSDK_GetCpuTemperature(void);
QVDEVSDK_API void QV_DeviceSDK_Sys_Reboot(void);

QVDEVSDK_API uint32_t application_layer_read_reg(uint32_t addr);
QVDEVSDK_API int application_layer_write_reg(uint32_t addr, uint32_t value);

/* Runs the command text with /bin/sh -c; the raw wait status, 1 for NULL, -1 on failure. */
QVDEVSDK_API int qvsystembyvf(const char *cmd);

QVDEVSDK_API int QvDevUtilSem_Init(key_t key);
QVDEVSDK_API int QvDevSem_Lock(int semid);
QVDEVSDK_API int QvDevSem_UnLock(int semid);

QVDEVSDK_API int QV_DeviceSDK_Watchdog_init(void);
QVDEVSDK_API int QV_DeviceSDK_Watchdog_SetTimeOut(int seconds);
QVDEVSDK_API int QV_DeviceSDK_Watchdog_Feed(void);
QVDEVSDK_API int QV_DeviceSDK_Watchdog_Release(void);

/* Address of a small static block that nothing fills (reads as zeros). */
QVDEVSDK_API void *QV_DeviceSDK_Partition_Mount_Status_Get(void);

#ifdef __cplusplus
}
#endif

#endif
