/* Removable block devices (SD cards, USB disks): listing, mount state, mount, format, partition. */
#ifndef QV_DEVICESDK_DISK_H
#define QV_DEVICESDK_DISK_H

#include <stddef.h>
#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_DISK_MAX_DEVS 4
#define QV_DISK_MAX_PARTS 4
#define QV_DISK_KIND_SDMMC 0 /* SD/MMC card */
#define QV_DISK_KIND_SCSI 1  /* USB or SCSI disk */
#define QV_DISK_FS_FAT32 1   /* partition table names it "fat32" */
#define QV_DISK_FS_OTHER 15
#define QV_DISK_CLUSTER_SECTORS 64 /* FAT cluster a card must have to be usable */

/* One partition (72 bytes). Sizes in MB of 1,000,000 bytes, filled for mounted ones only. */
typedef struct QvPartInfo {
    uint32_t total_mb;
    uint32_t used_mb;
    uint32_t free_mb;
    int32_t fs;         /* QV_DISK_FS_* */
    int32_t mount;      /* QV_BLOCKDEV_MOUNTED or QV_BLOCKDEV_UNMOUNTED */
    int32_t usable;     /* the mount state, or 0 for a card partition that needs formatting */
    char path[24];
    char mount_point[24];
} QvPartInfo;

/* One device (324 bytes). */
typedef struct QvDiskInfo {
    int32_t kind;       /* QV_DISK_KIND_* */
    uint32_t size_mb;
    char path[24];
    int32_t part_count;
    QvPartInfo part[QV_DISK_MAX_PARTS];
} QvDiskInfo;

/* The listing (1300 bytes). */
typedef struct QvDevInfo {
    int32_t count;
    QvDiskInfo dev[QV_DISK_MAX_DEVS];
} QvDevInfo;

/* Mount states. */
#define QV_BLOCKDEV_MOUNTED 5
#define QV_BLOCKDEV_UNMOUNTED 2

/* QV_BLOCKDEV_MOUNTED and up to `size` bytes of the mount point (24 at most), QV_BLOCKDEV_UNMOUNTED,
 * or -1 (bad argument, no such device node, /proc/mounts unreadable). */
QVDEVSDK_API int QvBlockDevGetMountPath(const char *dev, char *mount_point, size_t size);

/* FAT sectors per cluster of a partition (byte 13 of its boot sector), or -1. */
QVDEVSDK_API int QvBlockDevice_GetClusterSize(const char *part);
/* Lists the removable devices; the table stays valid until the next listing. */
QVDEVSDK_API QvDevInfo *QV_DeviceSDK_BlockDevice_GetInfo(void);
/* Mounts a partition as vfat (0 also when mounted already), -1 after 6 failures. */
QVDEVSDK_API int QV_DeviceSDK_BlockDevice_Mount(const char *part, const char *mount_point);
/* 0 once the partition is no longer mounted, -1 after 6 failed unmounts. */
QVDEVSDK_API int QV_DeviceSDK_BlockDevice_UnMount(const char *part);
/* FAT file system with 64-sector clusters; a mounted partition is mounted again after: 0 / -1. */
QVDEVSDK_API int QV_DeviceSDK_BlockDevice_Format(const char *part);
/* New msdos table of `count` (1..4) equal FAT32 partitions, each formatted: 0 / -1. */
QVDEVSDK_API int QV_DeviceSDK_BlockDevice_Partition(const char *dev, int count);

#ifdef __cplusplus
}
#endif

#endif
