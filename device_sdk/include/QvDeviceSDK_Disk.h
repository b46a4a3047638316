/* Removable block devices (SD cards, USB disks): listing, mount state, mount, format, partition. */
#ifndef QV_DEVICESDK_DISK_H
#define QV_DEVICESDK_DISK_H

#include <stddef.h>
#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mount states. */
#define QV_BLOCKDEV_MOUNTED 5
#define QV_BLOCKDEV_UNMOUNTED 2

/* QV_BLOCKDEV_MOUNTED and up to `size` bytes of the mount point (24 at most), QV_BLOCKDEV_UNMOUNTED,
 * or -1 (bad argument, no such device node, /proc/mounts unreadable). */
QVDEVSDK_API int QvBlockDevGetMountPath(const char *dev, char *mount_point, size_t size);

#ifdef __cplusplus
}
#endif

#endif
