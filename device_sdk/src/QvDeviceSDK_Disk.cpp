/* Removable block devices: listing through libparted, mount state from /proc/mounts, vfat
 * mounts, FAT formatting and msdos repartitioning with mkfs.fat and parted (argument vectors,
 * never a shell). The cross-process disk semaphore keeps two daemons off one disk.
 *
 * On the simulated board a device is an image file <board>/dev/<name> (mmcblk* a card, sd* a
 * disk) and a partition device is the matching region of that image. */
#include "QvDeviceSDK_Disk.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <parted/parted.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

static_assert(sizeof(QvPartInfo) == 72, "partition record is 72 bytes");
static_assert(sizeof(QvDiskInfo) == 324, "device record is 324 bytes");
static_assert(sizeof(QvDevInfo) == 1300, "disk information is 1300 bytes");

namespace {

constexpr size_t kMountPointMax = 24;
constexpr int kMountAttempts = 6;
constexpr unsigned long kMountFlags = MS_SYNCHRONOUS | MS_DIRSYNC;
constexpr char kFormatState[] = "/proc/sd_format_state";
const char *const kEmmcDevs[] = {"/dev/mmcblk0rpmb", "/dev/mmcblk0boot0", "/dev/mmcblk0boot1", "/dev/mmcblk0"};

QvDevInfo g_info;

class DiskLock {
public:
    DiskLock() { QvDevSem_Lock(QvSem[QV_SEM_IDX_DISK]); }
    ~DiskLock() { QvDevSem_UnLock(QvSem[QV_SEM_IDX_DISK]); }
};

bool ends_in_digit(const char *s)
{
    size_t n = strlen(s);
    return n > 0 && isdigit(static_cast<unsigned char>(s[n - 1]));
}

/* Only /dev/ paths without "..": no caller's text can point the tools elsewhere. */
bool dev_path_ok(const char *p)
{
    return p != nullptr && strncmp(p, "/dev/", 5) == 0 && strstr(p, "..") == nullptr && strlen(p) < 64;
}

/* Where a device's data lives: the node itself, or on the simulated board the image file, or
 * for a partition the region of its device's image. */
struct Region {
    std::string file;
    long long start_sector = 0; /* 512-byte sectors */
    long long sectors = 0;      /* 0: the whole file */
};

bool region_of(const char *dev, Region *r)
{
    char buf[512];
    const char *mapped = qvio_path(dev, buf, sizeof buf);
    struct stat st;
    r->file = mapped;
    r->start_sector = r->sectors = 0;
    if (!qvio_sim_active() || stat(mapped, &st) == 0) {
        return stat(mapped, &st) == 0;
    }
    /* "<dev>p<N>" or "<dev><N>" of an image. */
    std::string path(dev);
    size_t i = path.size();
    while (i > 0 && isdigit(static_cast<unsigned char>(path[i - 1]))) --i;
    if (i == path.size()) return false;
    int num = atoi(path.c_str() + i);
    std::string base = path.substr(0, i);
    if (base.size() > 1 && base.back() == 'p' && isdigit(static_cast<unsigned char>(base[base.size() - 2]))) {
        base.pop_back();
    }
    std::string image = qvio_path(base.c_str(), buf, sizeof buf);
    if (stat(image.c_str(), &st) != 0) return false;
    PedDevice *pd = ped_device_get(image.c_str());
    PedDisk *disk = pd ? ped_disk_new(pd) : nullptr;
    PedPartition *part = disk ? ped_disk_get_partition(disk, num) : nullptr;
    bool ok = part != nullptr;
    if (ok) {
        long long ss = pd->sector_size;
        r->file = image;
        r->start_sector = part->geom.start * ss / 512;
        r->sectors = part->geom.length * ss / 512;
    }
    /* The device stays in libparted's cache: a listing may be using the same object. */
    if (disk) ped_disk_destroy(disk);
    return ok;
}

int fill_mount_state(const char *dev, char *mount_point, size_t size)
{
    return QvBlockDevGetMountPath(dev, mount_point, size);
}

void list_device(PedDevice *pd, const char *shown_path, int kind)
{
    QvDiskInfo &d = g_info.dev[g_info.count];
    memset(&d, 0, sizeof d);
    PedDisk *disk = ped_disk_new(pd);
    if (disk == nullptr) {
        QVDEV_WARN("ped_disk_new err");
        return;
    }
    d.kind = kind;
    d.size_mb = static_cast<uint32_t>(static_cast<long long>(pd->bios_geom.cylinders) * pd->bios_geom.heads *
                                      pd->bios_geom.sectors * pd->sector_size / 1000000);
    snprintf(d.path, sizeof d.path, "%s", shown_path);
    for (PedPartition *p = ped_disk_next_partition(disk, nullptr); p != nullptr && d.part_count < QV_DISK_MAX_PARTS;
         p = ped_disk_next_partition(disk, p)) {
        if (!ped_partition_is_active(p)) continue;
        QvPartInfo &pi = d.part[d.part_count++];
        snprintf(pi.path, sizeof pi.path, ends_in_digit(shown_path) ? "%sp%d" : "%s%d", shown_path, p->num);
        int state = fill_mount_state(pi.path, pi.mount_point, sizeof pi.mount_point);
        if (state < 0) continue;
        pi.mount = state;
        pi.usable = state;
        if (kind == QV_DISK_KIND_SDMMC && QvBlockDevice_GetClusterSize(pi.path) != QV_DISK_CLUSTER_SECTORS) {
            pi.usable = 0;
            continue;
        }
        struct statvfs sv;
        if (state == QV_BLOCKDEV_MOUNTED && statvfs(pi.mount_point, &sv) == 0) {
            unsigned long long bs = sv.f_bsize;
            pi.total_mb = static_cast<uint32_t>(sv.f_blocks * bs / 1000000);
            pi.free_mb = static_cast<uint32_t>(sv.f_bfree * bs / 1000000);
            pi.used_mb = pi.total_mb - pi.free_mb;
            pi.fs = (p->fs_type && strcmp(p->fs_type->name, "fat32") == 0) ? QV_DISK_FS_FAT32 : QV_DISK_FS_OTHER;
        }
    }
    ped_disk_destroy(disk);
    ++g_info.count;
}

bool is_onboard_emmc(const char *path)
{
    if (_g_lowlevel_flashType != QV_FLASH_TYPE_EMMC) return false;
    for (const char *e : kEmmcDevs) {
        if (strcmp(path, e) == 0) return true;
    }
    return false;
}

void list_all()
{
    memset(&g_info, 0, sizeof g_info);
    if (qvio_sim_active()) {
        /* The board's images, in name order. */
        char buf[512];
        std::string dir = qvio_path("/dev/", buf, sizeof buf);
        std::vector<std::string> names;
        if (DIR *dp = opendir(dir.c_str())) {
            while (dirent *e = readdir(dp)) {
                std::string n = e->d_name;
                bool card = n.rfind("mmcblk", 0) == 0 && n.find('p', 6) == std::string::npos;
                bool disk = n.size() == 3 && n.rfind("sd", 0) == 0 && isalpha(static_cast<unsigned char>(n[2]));
                if (card || disk) names.push_back(n);
            }
            closedir(dp);
        }
        std::sort(names.begin(), names.end());
        for (const std::string &n : names) {
            if (g_info.count >= QV_DISK_MAX_DEVS) break;
            std::string shown = "/dev/" + n;
            if (is_onboard_emmc(shown.c_str())) continue;
            PedDevice *pd = ped_device_get((dir + n).c_str());
            if (pd == nullptr) continue;
            list_device(pd, shown.c_str(), n[0] == 'm' ? QV_DISK_KIND_SDMMC : QV_DISK_KIND_SCSI);
        }
        return;
    }
    ped_device_probe_all();
    for (PedDevice *pd = ped_device_get_next(nullptr); pd != nullptr && g_info.count < QV_DISK_MAX_DEVS;
         pd = ped_device_get_next(pd)) {
        if (pd->type == PED_DEVICE_UNKNOWN) continue;
        if (pd->type == PED_DEVICE_SDMMC && is_onboard_emmc(pd->path)) continue;
        if (pd->type != PED_DEVICE_SDMMC && pd->type != PED_DEVICE_SCSI) {
            QVDEV_WARN("not support this mass device,device type = %d\n", static_cast<int>(pd->type));
            continue;
        }
        list_device(pd, pd->path, pd->type == PED_DEVICE_SDMMC ? QV_DISK_KIND_SDMMC : QV_DISK_KIND_SCSI);
    }
    ped_device_free_all();
}

bool mounted(const char *part, char *mp, size_t size)
{
    return QvBlockDevGetMountPath(part, mp, size) == QV_BLOCKDEV_MOUNTED;
}

/* mkdir -p for a mount point (on the simulated board, inside its folder). */
void make_mount_point(const char *mp)
{
    std::string path = qvio_sim_active() ? std::string(qvio_sim_dir()) + "/fs" + mp : std::string(mp);
    for (size_t pos = 1; pos != std::string::npos;) {
        pos = path.find('/', pos + 1);
        mkdir(path.substr(0, pos).c_str(), 0777);
    }
}

bool run(const std::vector<std::string> &args)
{
    std::vector<const char *> argv;
    for (const std::string &a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return qvio_exit_ok(qvio_run_argv(argv.data())) == 0;
}

void note_format_state(const char *value)
{
    char buf[512];
    const char *p = qvio_path(kFormatState, buf, sizeof buf);
    if (access(p, F_OK) == 0) {
        if (FILE *f = fopen(p, "a")) {
            fprintf(f, "%s\n", value);
            fclose(f);
        }
    }
}

}  // namespace

extern "C" {

int QvBlockDevGetMountPath(const char *dev, char *mount_point, size_t size)
{
    if (dev == nullptr || mount_point == nullptr || size == 0) {
        return -1;
    }
    Region r;
    if (!region_of(dev, &r)) {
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

int QvBlockDevice_GetClusterSize(const char *part)
{
    Region r;
    if (part == nullptr || !region_of(part, &r)) {
        QVDEV_ERR("open %s ERROR!!\n", part ? part : "(null)");
        return -1;
    }
    int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QVDEV_ERR("open %s ERROR!!\n", part);
        return -1;
    }
    unsigned char boot[32];
    ssize_t n = pread(fd, boot, sizeof boot, static_cast<off_t>(r.start_sector) * 512);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof boot)) {
        QVDEV_ERR("read %s ERROR!!\n", part);
        return -1;
    }
    return boot[13];
}

QvDevInfo *QV_DeviceSDK_BlockDevice_GetInfo(void)
{
    DiskLock lock;
    list_all();
    return &g_info;
}

int QV_DeviceSDK_BlockDevice_Mount(const char *part, const char *mount_point)
{
    Region r;
    if (part == nullptr || mount_point == nullptr || !region_of(part, &r)) {
        return -1;
    }
    char mp[64];
    int failures = 0;
    while (!mounted(part, mp, sizeof mp)) {
        make_mount_point(mount_point);
        if (qvio_mount(part, mount_point, "vfat", kMountFlags, "umask=000") == 0) continue;
        QVDEV_WARN("%s mount to %s err,[reason:%s]\n", part, mount_point, strerror(errno));
        if (++failures >= kMountAttempts) return -1;
    }
    return 0;
}

int QV_DeviceSDK_BlockDevice_UnMount(const char *part)
{
    if (part == nullptr) return -1;
    DiskLock lock;
    char mp[64];
    int failures = 0;
    while (mounted(part, mp, sizeof mp)) {
        if (qvio_umount2(mp, MNT_FORCE) == 0) continue;
        QVDEV_WARN("force umount %s err,retry!!! [reason:%s]\n", mp, strerror(errno));
        if (++failures >= kMountAttempts) return -1;
    }
    return 0;
}

int QV_DeviceSDK_BlockDevice_Format(const char *part)
{
    Region r;
    if (!dev_path_ok(part) || !region_of(part, &r)) {
        QVDEV_ERR("bad partition %s\n", part ? part : "(null)");
        return -1;
    }
    char old_mp[64] = "";
    bool was_mounted = mounted(part, old_mp, sizeof old_mp);
    if (was_mounted && QV_DeviceSDK_BlockDevice_UnMount(part) != 0) {
        return -1;
    }
    bool ok;
    {
        DiskLock lock;
        note_format_state("1");
        std::vector<std::string> args = {"mkfs.fat", "-s", std::to_string(QV_DISK_CLUSTER_SECTORS)};
        if (r.sectors > 0) {
            /* A region of an image: its first sector and its size in KiB. */
            args.push_back("--offset=" + std::to_string(r.start_sector));
            args.push_back(r.file);
            args.push_back(std::to_string(r.sectors / 2));
        } else {
            args.push_back(r.file);
        }
        ok = run(args);
        note_format_state("0");
    }
    if (!ok) {
        QVDEV_ERR("mkfs.fat %s err\n", part);
        return -1;
    }
    return was_mounted ? QV_DeviceSDK_BlockDevice_Mount(part, old_mp) : 0;
}

int QV_DeviceSDK_BlockDevice_Partition(const char *dev, int count)
{
    if (!dev_path_ok(dev) || count <= 0 || count > QV_DISK_MAX_PARTS) return -1;
    QvDevInfo *info = QV_DeviceSDK_BlockDevice_GetInfo();
    const QvDiskInfo *d = nullptr;
    for (int i = 0; i < info->count; ++i) {
        if (strcmp(info->dev[i].path, dev) == 0) d = &info->dev[i];
    }
    if (d == nullptr) {
        QVDEV_ERR("%s not found\n", dev);
        return -1;
    }
    for (int i = 0; i < d->part_count; ++i) {
        if (d->part[i].mount == QV_BLOCKDEV_MOUNTED && QV_DeviceSDK_BlockDevice_UnMount(d->part[i].path) != 0) {
            QVDEV_ERR("umount %s err\n", d->part[i].path);
            return -1;
        }
    }
    Region r;
    if (!region_of(dev, &r)) return -1;
    {
        DiskLock lock;
        PedDevice *pd = ped_device_get(r.file.c_str());
        PedDisk *disk = pd ? ped_disk_new(pd) : nullptr;
        if (disk != nullptr) {
            ped_disk_delete_all(disk);
            ped_disk_commit(disk);
            ped_disk_destroy(disk);
        }
        if (pd == nullptr) return -1;
        if (!run({"parted", "-s", r.file, "mklabel", "msdos"})) return -1;
        int step = 100 / count;
        for (int i = 0; i < count; ++i) {
            std::string from = i == 0 ? "1%" : std::to_string(step * i) + "%";
            std::string to = i == count - 1 ? "100%" : std::to_string(step * (i + 1)) + "%";
            if (!run({"parted", "-s", r.file, "mkpart", "primary", "fat32", from, to})) return -1;
        }
    }
    info = QV_DeviceSDK_BlockDevice_GetInfo();
    for (int i = 0; i < info->count; ++i) {
        if (strcmp(info->dev[i].path, dev) != 0) continue;
        for (int k = 0; k < info->dev[i].part_count; ++k) {
            if (QV_DeviceSDK_BlockDevice_Format(info->dev[i].part[k].path) != 0) return -1;
        }
    }
    return 0;
}

}  // extern "C"
