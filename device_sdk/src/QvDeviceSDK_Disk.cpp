/* Removable block devices: mount state from /proc/mounts. */
#include "QvDeviceSDK_Disk.h"

#include "qvdev_io.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
constexpr size_t kMountPointMax = 24;
}

extern "C" {

int QvBlockDevGetMountPath(const char *dev, char *mount_point, size_t size)
{
    if (dev == nullptr || mount_point == nullptr || size == 0) {
        return -1;
    }
    char path[256];
    struct stat st;
    if (stat(qvio_path(dev, path, sizeof path), &st) != 0) {
        return -1;
    }
    FILE *f = qvio_fopen("/proc/mounts", "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    int state = QV_BLOCKDEV_UNMOUNTED;
    while (fgets(line, sizeof line, f) != nullptr) {
        char d[64], m[64];
        if (sscanf(line, "%63s %63s%*s", d, m) == 2 && strcmp(d, dev) == 0) {
            size_t n = size < kMountPointMax ? size : kMountPointMax;
            m[n - 1] = '\0'; /* at most 24 bytes of the mount point */
            memcpy(mount_point, m, strlen(m) + 1);
            state = QV_BLOCKDEV_MOUNTED;
            break;
        }
    }
    fclose(f);
    return state;
}

}  // extern "C"
