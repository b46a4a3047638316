/* On-board flash: image writes that skip bad NAND blocks, eMMC partitions at 64-bit offsets,
 * the partition layouts of the kernel command line, and the media and model partitions.
 * Erase and format programs run with an argument vector; a partition that cannot be unmounted
 * is never erased. */
#include "QvDeviceSDK_Flash.h"

#include "QvDeviceSDK_Disk.h"
#include "QvDeviceSDK_init.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static_assert(sizeof(off_t) == 8, "flash offsets need a 64-bit off_t");
static_assert(offsetof(QvFlashReq, offset) == 8 && offsetof(QvFlashReq, length) == 16 &&
                  offsetof(QvFlashReq, data) == 16 + sizeof(void *),
              "flash request layout");
static_assert(sizeof(void *) != 4 || sizeof(QvFlashReq) == 24, "flash request is 24 bytes on the camera");

namespace {

constexpr char kNandNode[] = "/dev/qv_nand";
constexpr char kCmdline[] = "/proc/cmdline";
constexpr unsigned long kReqBlockSize = 17, kReqRead = 34, kReqWrite = 51, kReqWriteOob = 85, kReqPageOob = 102;
constexpr int kUnmountAttempts = 6;
constexpr int kModelAttempts = 3;
constexpr unsigned long kSyncFlags = MS_SYNCHRONOUS | MS_DIRSYNC;
constexpr char kModelMount[] = "/mnt/model_vd";

const char *const kLayout1Names[QV_LAYOUT1_PARTS] = {
    "(u-boot.bin)", "(kernel)",       "(rootfs)", "(usr)",      "(usr_backup)",  "(log)",
    "(image_update)", "(app)", "(model_vd)", "(admin)", "(media_nand1)", "(media_nand2)"};
constexpr int kL1Model = 8, kL1Media1 = 10, kL1Media2 = 11;

struct PrefixInfo {
    const char *prefix;
    const char *mount_point;
};
const PrefixInfo kLayout2[QV_PART_TABLE_SIZE] = {
    {"uboot0_", nullptr},       {"uboot0RE_", nullptr},      {"env0_", nullptr},    {"qvhw0_", nullptr},
    {"kernel0_", nullptr},      {"kernel0RE_", nullptr},     {"rootfs_", nullptr},  {"usr_", "/mnt/usr"},
    {"usrbk_", "/mnt/usr_backup"}, {"log_", "/mnt/log"},     {"update1_", nullptr}, {"update2_", nullptr},
    {"app_", "/mnt/app"},       {"model_", "/mnt/model_vd"}, {"admin_", "/home/admin"},
    {"feature_", "/media/feature"}, {"media1_", "/media/media_nand1"}, {"media2_", "/media/media_nand2"}};
const char *const kFsEndings[] = {"none)", "vfat)", "yaffs2)", "squashfs)", "jffs2)",
                                  "ubifs)", "ubisqufs)", "ext3)", "ext4)"};

bool g_table_ready = false;
QvPartTable g_table;

/* Splits text at any of the separators, keeping empty tokens out. */
std::vector<std::string> split(const std::string &text, const char *seps)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (strchr(seps, c) != nullptr) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

/* Leading decimal number of a token ("%d"), or false. */
bool leading_number(const std::string &tok, int32_t *out)
{
    const char *p = tok.c_str();
    char *end = nullptr;
    long v = strtol(p, &end, 10);
    if (end == p || (*p != '-' && *p != '+' && (*p < '0' || *p > '9'))) {
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

int read_cmdline(std::string *out)
{
    FILE *f = qvio_fopen(kCmdline, "r");
    if (f == nullptr) {
        printf("--->%s open err\n", kCmdline);
        fflush(stdout);
        return -1;
    }
    char line[4096];
    bool ok = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!ok) {
        printf("--->%s fgets err\n", kCmdline);
        fflush(stdout);
        return -1;
    }
    *out = line;
    return 0;
}

const QvPartTable *layout2_table()
{
    if (g_table_ready) {
        return &g_table;
    }
    std::string line;
    if (read_cmdline(&line) != 0 || qv_flash_parse_layout2(line.c_str(), _g_lowlevel_flashType, &g_table) != 0) {
        return nullptr;
    }
    g_table_ready = true;
    return &g_table;
}

int open_nand()
{
    int fd = qvio_open(kNandNode, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        QVDEV_ERR("open /dev/qv_nand error");
    }
    return fd;
}

void emmc_path(uint32_t part, char *buf, size_t size)
{
    snprintf(buf, size, "/dev/mmcblk0p%u", part);
}

/* Common shape of plain and YAFFS image writes. */
int nand_write(QvFlashReq *req, uint64_t *skipped, bool yaffs)
{
    if (req == nullptr || skipped == nullptr || (req->length > 0 && req->data == nullptr)) {
        return -1;
    }
    *skipped = 0;
    if (req->length > static_cast<uint32_t>(INT32_MAX)) {
        QVDEV_ERR("length %u too large\n", req->length);
        return -1;
    }
    int fd = open_nand();
    if (fd < 0) {
        return -1;
    }
    QvFlashReq q = *req;
    int block = qvio_ioctl(fd, kReqBlockSize, &q);
    if (block <= 0) {
        QVDEV_ERR("get block size err\n");
        qvio_close(fd);
        return -1;
    }
    uint64_t image_block = static_cast<uint64_t>(block);
    if (yaffs) {
        uint32_t po[3] = {req->part, 0, 0};
        if (qvio_ioctl(fd, kReqPageOob, po) < 0 || po[1] == 0) {
            QVDEV_ERR("QV_NAND_YAFFS_PAGE_OOB_SIZE err");
            qvio_close(fd);
            return -1;
        }
        image_block = static_cast<uint64_t>(block) / po[1] * (po[1] + po[2]);
    }
    const unsigned char *src = static_cast<const unsigned char *>(req->data);
    uint64_t done = 0, blocks_done = 0;
    std::vector<unsigned char> pad;
    while (done < req->length) {
        uint64_t progress = yaffs ? blocks_done * static_cast<uint64_t>(block) : done;
        uint64_t left = req->length - done;
        QvFlashReq one;
        memset(&one, 0, sizeof one);
        one.part = req->part;
        one.offset = req->offset + progress + *skipped;
        one.length = static_cast<uint32_t>(image_block);
        one.data = const_cast<unsigned char *>(src + done);
        if (left < image_block) {
            /* The last, short piece goes out as a whole block padded with zeros. */
            /* Both below one block, which the driver sizes in an int. */
            pad.assign(static_cast<size_t>(image_block), 0);
            memcpy(pad.data(), src + done, static_cast<size_t>(left));
            one.data = pad.data();
        }
        int rc = qvio_ioctl(fd, yaffs ? kReqWriteOob : kReqWrite, &one);
        if (yaffs && left < image_block) {
            printf("data_128K %p,ret = %d\n", one.data, rc);
            fflush(stdout);
        }
        if (rc < 0) {
            QVDEV_ERR("write part %u at %llu err\n", req->part, static_cast<unsigned long long>(one.offset));
            qvio_close(fd);
            return -1;
        }
        if (rc == 0) {
            *skipped += static_cast<uint64_t>(block); /* bad block: same data at the next one */
            continue;
        }
        done += left < image_block ? left : image_block;
        ++blocks_done;
    }
    qvio_close(fd);
    return static_cast<int>(done);
}

bool run(const std::vector<const char *> &args)
{
    std::vector<const char *> argv(args);
    argv.push_back(nullptr);
    return qvio_run_argv(argv.data()) >= 0;
}

/* Device mounted on exactly this mount point (a missing device node counts as not mounted). */
bool mounted_on(const char *dev, const char *mount_point)
{
    char path[256];
    struct stat st;
    if (stat(qvio_path(dev, path, sizeof path), &st) != 0) {
        return false;
    }
    FILE *f = qvio_fopen("/proc/mounts", "r");
    if (f == nullptr) {
        return false;
    }
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, f) != nullptr) {
        char d[64], m[64];
        found = sscanf(line, "%63s %63s%*s", d, m) == 2 && strcmp(d, dev) == 0 && strcmp(m, mount_point) == 0;
    }
    fclose(f);
    return found;
}

/* Unmounts until the test says the device is free; false when it stays mounted. */
template <typename StillMounted>
bool force_unmount(const char *dev, const char *mount_point, StillMounted still)
{
    for (int attempt = 0; attempt < kUnmountAttempts && still(); ++attempt) {
        if (qvio_umount2(mount_point, MNT_FORCE) != 0) {
            QVDEV_WARN("umount %s err,will force erase %s,[reason:%s]\n", mount_point, dev, strerror(errno));
        }
    }
    return !still();
}

bool mounted_dev(const char *dev)
{
    char mp[64];
    return QvBlockDevGetMountPath(dev, mp, sizeof mp) == QV_BLOCKDEV_MOUNTED;
}

int format_media_layout1(int which)
{
    std::string line;
    int32_t nums[QV_LAYOUT1_PARTS];
    if (read_cmdline(&line) != 0 || qv_flash_parse_layout1(line.c_str(), nums) != 0) {
        return -1;
    }
    int i1 = qv_flash_layout1_index(nums, kL1Media1), i2 = qv_flash_layout1_index(nums, kL1Media2);
    if (i1 < 0 || i2 < 0) {
        QVDEV_ERR("media partitions not found\n");
        return -1;
    }
    int idx = which == 0 ? i1 : i2;
    int n = which == 0 ? 1 : 2;
    char dev[64], mtd[64], mp[64];
    snprintf(dev, sizeof dev, "/dev/mtdblock%d", idx);
    snprintf(mtd, sizeof mtd, "/dev/mtd%d", idx);
    snprintf(mp, sizeof mp, "/media/media_nand%d", n);
    if (!force_unmount(dev, mp, [&] { return mounted_dev(dev); })) {
        QVDEV_ERR("%s is still mounted, not erasing %s\n", mp, mtd);
        return -1;
    }
    if (!run({"flash_eraseall", mtd})) {
        QVDEV_ERR("flash_eraseall /dev/mtd%d err\n", idx);
        return -1;
    }
    if (!mounted_dev(dev) && qvio_mount(dev, mp, "yaffs2", kSyncFlags, nullptr) != 0) {
        QVDEV_ERR("mount %s %s err, [reason:%s]\n", dev, mp, strerror(errno));
        return -1;
    }
    return 0;
}

const QvPartEntry *find_mountable(const QvPartTable *t, const char *mount_point)
{
    for (const QvPartEntry &e : t->entry) {
        if (e.mountable && e.num != 0 && e.mount_point && strcmp(e.mount_point, mount_point) == 0) {
            return &e;
        }
    }
    return nullptr;
}

bool part_dev(int32_t num, char *dev, size_t size)
{
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
        snprintf(dev, size, "/dev/mtdblock%d", num);
    } else if (_g_lowlevel_flashType == QV_FLASH_TYPE_EMMC) {
        snprintf(dev, size, "/dev/mmcblk0p%d", num);
    } else {
        return false;
    }
    return true;
}

int format_media_layout2(int which)
{
    const QvPartTable *t = layout2_table();
    if (t == nullptr) {
        QVDEV_ERR("_analysis_cmdline_part_size_info err");
        return -1;
    }
    const char *mp = which == 0 ? "/media/media_nand1" : "/media/media_nand2";
    const QvPartEntry *e = find_mountable(t, mp);
    char dev[64];
    if (e == nullptr) {
        QVDEV_ERR("cant find %s partInfo\n", mp);
        return -1;
    }
    if (!part_dev(e->num, dev, sizeof dev)) {
        return -1;
    }
    if (!force_unmount(dev, mp, [&] { return mounted_on(dev, mp); })) {
        QVDEV_ERR("%s is still mounted, not erasing %s\n", mp, dev);
        return -1;
    }
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
        char mtd[64];
        snprintf(mtd, sizeof mtd, "/dev/mtd%d", e->num);
        if (!run({"flash_eraseall", mtd})) {
            QVDEV_ERR("flash_eraseall /dev/mtd%d err\n", e->num);
            return -1;
        }
    } else if (!run({"mkfs.ext4", "-F", dev})) {
        QVDEV_ERR("mkfs.ext4 %s err\n", dev);
        return -1;
    }
    const char *fs = e->fstype == QV_PART_FS_YAFFS2 ? "yaffs2" : e->fstype == QV_PART_FS_EXT4 ? "ext4" : nullptr;
    if (fs != nullptr && !mounted_on(dev, mp) && qvio_mount(dev, mp, fs, kSyncFlags, nullptr) != 0) {
        QVDEV_ERR("mount %s %s err, [reason:%s]\n", dev, mp, strerror(errno));
        return -1;
    }
    return 0;
}

bool flash_known()
{
    return _g_lowlevel_flashType == QV_FLASH_TYPE_NAND || _g_lowlevel_flashType == QV_FLASH_TYPE_EMMC;
}

/* Layout in use for the partition operations: eMMC always uses layout 2. */
int layout_in_use()
{
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_EMMC) {
        return QV_FLASH_LAYOUT_2;
    }
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
        return get_nand_part_name_version();
    }
    return QV_FLASH_LAYOUT_UNKNOWN;
}

/* Number of the block device of an attached UBI volume: the numbered entries plus the UBI
 * squashfs entries up to and including the model entry, on both the mount and the unmount side. */
int ubi_block_of(const QvPartTable *t, const QvPartEntry *model)
{
    int n = t->count;
    for (const QvPartEntry &e : t->entry) {
        if (e.num != 0 && e.fstype == QV_PART_FS_UBISQUFS) {
            ++n;
        }
        if (&e == model) {
            break;
        }
    }
    return n;
}

int model_layout1(int mode)
{
    std::string line;
    int32_t nums[QV_LAYOUT1_PARTS];
    if (read_cmdline(&line) != 0 || qv_flash_parse_layout1(line.c_str(), nums) != 0) {
        return -1;
    }
    int idx = qv_flash_layout1_index(nums, kL1Model);
    if (idx < 0) {
        return -1;
    }
    int present = 0;
    for (int32_t v : nums) present += v != 0 ? 1 : 0;
    std::string i = std::to_string(idx), blk = "/dev/mtdblock" + std::to_string(present + 2), mtd = "/dev/mtd" + i;
    if (mode == 1) {
        if (!run({"ubiattach", "/dev/ubi_ctrl", "-m", i.c_str(), "-d", i.c_str()})) {
            QVDEV_ERR("%s err\n", "ubiattach");
            return -1;
        }
        if (qvio_mount(blk.c_str(), kModelMount, "squashfs", MS_RDONLY, nullptr) != 0) {
            QVDEV_ERR("mount -r -t squashfs %s %s err\n", blk.c_str(), kModelMount);
            return -1;
        }
        return 0;
    }
    if (mode != 0) {
        return -1;
    }
    if (qvio_umount2(kModelMount, 0) != 0) {
        /* The erase below must not run under a mounted model. */
        QVDEV_ERR("umount %s err\n", kModelMount);
        return -1;
    }
    if (!run({"ubidetach", "/dev/ubi_ctrl", "-m", i.c_str(), "-d", i.c_str()}) || !run({"flash_eraseall", mtd.c_str()})) {
        QVDEV_ERR("%s err\n", "ubidetach/flash_eraseall");
        return -1;
    }
    return 0;
}

int model_layout2(int mode)
{
    const QvPartTable *t = layout2_table();
    if (t == nullptr) {
        return -1;
    }
    const QvPartEntry *e = find_mountable(t, kModelMount);
    if (e == nullptr || (e->fstype != QV_PART_FS_SQUASHFS && e->fstype != QV_PART_FS_UBISQUFS)) {
        return -1;
    }
    char dev[64];
    if (e->fstype == QV_PART_FS_SQUASHFS) {
        if (!part_dev(e->num, dev, sizeof dev)) return -1;
    } else {
        snprintf(dev, sizeof dev, "/dev/mtdblock%d", ubi_block_of(t, e));
    }
    std::string num = std::to_string(e->num);
    if (mode == 1) {
        if (e->fstype == QV_PART_FS_UBISQUFS && !run({"ubiattach", "/dev/ubi_ctrl", "-m", num.c_str(), "-d", num.c_str()})) {
            QVDEV_ERR("ubiattach modelVd part %d err\n", e->num);
            return -1;
        }
        for (int i = 0; i < kModelAttempts; ++i) {
            if (mounted_on(dev, kModelMount) || qvio_mount(dev, kModelMount, "squashfs", MS_RDONLY, nullptr) == 0) {
                return 0;
            }
            QVDEV_ERR("mount %s %s err, [reason:%s]\n", dev, kModelMount, strerror(errno));
        }
        return -1;
    }
    bool was_mounted = mounted_on(dev, kModelMount);
    for (int i = 0; i < kModelAttempts && mounted_on(dev, kModelMount); ++i) {
        if (qvio_umount2(kModelMount, MNT_FORCE) != 0) {
            QVDEV_ERR("umount %s err,[reason:%s]\n", kModelMount, strerror(errno));
        }
    }
    if (mounted_on(dev, kModelMount)) {
        QVDEV_ERR("cant umount %s\n,err\n", kModelMount);
        return -1;
    }
    if (e->fstype == QV_PART_FS_UBISQUFS) {
        if (was_mounted && !run({"ubidetach", "/dev/ubi_ctrl", "-m", num.c_str(), "-d", num.c_str()})) {
            QVDEV_ERR("ubidetach part %d err\n", e->num);
            return -1;
        }
        if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
            std::string mtd = "/dev/mtd" + num;
            if (!run({"flash_eraseall", mtd.c_str()})) {
                QVDEV_ERR("flash_eraseall /dev/mtd%d err\n", e->num);
                return -1;
            }
        }
    }
    return 0;
}

}  // namespace

extern "C" {

/* ------------------------------------------------------------ parsers */

int qv_flash_layout_of(const char *cmdline)
{
    if (cmdline == nullptr) return QV_FLASH_LAYOUT_UNKNOWN;
    if (strstr(cmdline, "(u-boot.bin)") != nullptr) return QV_FLASH_LAYOUT_1;
    if (strstr(cmdline, "(uboot0_none)") != nullptr) return QV_FLASH_LAYOUT_2;
    return QV_FLASH_LAYOUT_UNKNOWN;
}

int qv_flash_parse_layout1(const char *cmdline, int32_t numbers[QV_LAYOUT1_PARTS])
{
    for (int i = 0; i < QV_LAYOUT1_PARTS; ++i) numbers[i] = 0;
    const char *p = cmdline ? strstr(cmdline, "mtdparts=nand0") : nullptr;
    if (p == nullptr) {
        return -1;
    }
    p += strlen("mtdparts=nand0");
    std::string text(p, strcspn(p, " \t\r\n"));
    int32_t last = 0;
    for (const std::string &tok : split(text, ":,")) {
        int32_t v;
        if (leading_number(tok, &v)) last = v;
        for (int i = 0; i < QV_LAYOUT1_PARTS; ++i) {
            if (tok.find(kLayout1Names[i]) != std::string::npos) numbers[i] = last;
        }
    }
    return 0;
}

int qv_flash_layout1_index(const int32_t numbers[QV_LAYOUT1_PARTS], int which)
{
    if (which < 0 || which >= QV_LAYOUT1_PARTS || numbers[which] == 0) return -1;
    int idx = 0;
    for (int i = 0; i < which; ++i) idx += numbers[i] != 0 ? 1 : 0;
    return idx;
}

int qv_flash_parse_layout2(const char *cmdline, int flash_type, QvPartTable *table)
{
    if (table == nullptr) return -1;
    memset(table, 0, sizeof *table);
    for (int i = 0; i < QV_PART_TABLE_SIZE; ++i) {
        table->entry[i].prefix = kLayout2[i].prefix;
        table->entry[i].mount_point = kLayout2[i].mount_point;
        table->entry[i].mountable = kLayout2[i].mount_point != nullptr;
    }
    if (cmdline == nullptr) return -1;
    const char *p = strstr(cmdline, "mtdparts=nand0");
    size_t skip = strlen("mtdparts=nand0");
    if (p == nullptr) {
        p = strstr(cmdline, "blkdevparts=mmcblk0");
        skip = strlen("blkdevparts=mmcblk0");
    }
    if (p == nullptr) return -1;
    p += skip;
    std::string text(p, strcspn(p, "/"));
    int k = 0;
    for (const std::string &tok : split(text, ":,")) {
        if (tok.find("root=") != std::string::npos) break;
        /* Longest prefix first: "uboot0RE_" also contains no "uboot0_", but keep it exact. */
        int hit = -1;
        for (int i = 0; i < QV_PART_TABLE_SIZE; ++i) {
            if (tok.find(kLayout2[i].prefix) != std::string::npos &&
                (hit < 0 || strlen(kLayout2[i].prefix) > strlen(kLayout2[hit].prefix))) {
                hit = i;
            }
        }
        if (hit < 0) continue;
        QvPartEntry &e = table->entry[hit];
        ++k;
        e.num = flash_type == QV_FLASH_TYPE_NAND ? k + 2 : flash_type == QV_FLASH_TYPE_EMMC ? k + 3 : -1;
        int32_t size = 0;
        e.size = leading_number(tok, &size) ? size : 0;
        int type = -1;
        for (int t = 0; t < 9; ++t) {
            if (tok.find(kFsEndings[t]) != std::string::npos) {
                type = t;
                break;
            }
        }
        if (type < 0) {
            printf("%s cant support filesystem\n", kLayout2[hit].prefix);
            fflush(stdout);
            return -1;
        }
        e.fstype = type;
    }
    table->count = k;
    return 0;
}

int get_nand_part_name_version(void)
{
    std::string line;
    if (read_cmdline(&line) != 0) return QV_FLASH_LAYOUT_UNKNOWN;
    return qv_flash_layout_of(line.c_str());
}

/* --------------------------------------------------------- reads, writes */

/* The eMMC partition of the request, opened and placed at its offset; -1 after a logged failure. */
static int emmc_open_at(const QvFlashReq *req)
{
    char path[64];
    emmc_path(req->part, path, sizeof path);
    int fd = qvio_open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        QVDEV_ERR("open %s error\n", path);
        return -1;
    }
    if (req->offset > static_cast<uint64_t>(INT64_MAX) || lseek(fd, static_cast<off_t>(req->offset), SEEK_SET) < 0) {
        QVDEV_ERR("lseek error");
        qvio_close(fd);
        return -1;
    }
    return fd;
}

int QV_DeviceSDK_Nand_Write(QvFlashReq *req, uint64_t *skipped)
{
    if (req == nullptr || skipped == nullptr) return -1;
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) return nand_write(req, skipped, false);
    if (_g_lowlevel_flashType != QV_FLASH_TYPE_EMMC) return -1;
    *skipped = 0;
    int fd = emmc_open_at(req);
    if (fd < 0) return -1;
    ssize_t n = qvio_write(fd, req->data, req->length);
    qvio_close(fd);
    return static_cast<int>(n);
}

int QV_DeviceSDK_Nand_Read(QvFlashReq *req)
{
    if (req == nullptr) return -1;
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
        int fd = open_nand();
        if (fd < 0) return -1;
        int rc = qvio_ioctl(fd, kReqRead, req);
        qvio_close(fd);
        return rc;
    }
    if (_g_lowlevel_flashType != QV_FLASH_TYPE_EMMC) return -1;
    int fd = emmc_open_at(req);
    if (fd < 0) return -1;
    ssize_t n = qvio_read(fd, req->data, req->length);
    qvio_close(fd);
    return static_cast<int>(n);
}

int QV_DeviceSDK_Nand_Yaffs_Get_Block_Size(int part, int *size, int unused)
{
    (void)unused;
    if (size == nullptr) return -1;
    int fd = open_nand();
    if (fd < 0) return -1;
    uint32_t po[3] = {static_cast<uint32_t>(part), 0, 0};
    if (qvio_ioctl(fd, kReqPageOob, po) < 0 || po[1] == 0) {
        QVDEV_ERR("QV_NAND_YAFFS_PAGE_OOB_SIZE err");
        qvio_close(fd);
        return -1;
    }
    QvFlashReq q;
    memset(&q, 0, sizeof q);
    q.part = static_cast<uint32_t>(part);
    int block = qvio_ioctl(fd, kReqBlockSize, &q);
    qvio_close(fd);
    if (block <= 0) return -1;
    *size = static_cast<int>(static_cast<uint32_t>(block) / po[1] * (po[1] + po[2]));
    return 0;
}

int QV_DeviceSDK_Nand_Yaffs_Write(QvFlashReq *req, uint64_t *skipped)
{
    return nand_write(req, skipped, true);
}

int QV_DeviceSDk_NandFlash_BadBlock_Record(void) { return 0; }
int QV_DeviceSDK_Nor_Read(void) { return 0; }
int QV_DeviceSDK_Nor_Write(void) { return 0; }

int QV_DeviceSDK_Flash_Stat_BadBlock_Scale(char *buf)
{
    if (buf == nullptr) {
        QVDEV_ERR("para err");
        return -1;
    }
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_EMMC) memset(buf, 'd', 13);
    return 0;
}

/* ------------------------------------------------------------ partitions */

int QV_DeviceSDK_Nand_Format_Media(int which)
{
    if (!flash_known()) return -1;
    int layout = layout_in_use();
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_NAND) {
        printf("---nand_name_ver = %d\n", layout);
        fflush(stdout);
    }
    if (layout == QV_FLASH_LAYOUT_1) return format_media_layout1(which);
    if (layout == QV_FLASH_LAYOUT_2) return format_media_layout2(which);
    return -1;
}

int QV_DeviceSDK_Get_Media_PartName(char *first, char *second)
{
    if (first == nullptr || second == nullptr) {
        QVDEV_ERR("para err");
        return -1;
    }
    first[0] = second[0] = '\0';
    if (!flash_known() || layout_in_use() != QV_FLASH_LAYOUT_2) return -1;
    const QvPartTable *t = layout2_table();
    if (t == nullptr) {
        QVDEV_ERR("_analysis_cmdline_part_size_info err");
        return -1;
    }
    for (const QvPartEntry &e : t->entry) {
        if (e.num == 0) continue;
        char *out = strncmp(e.prefix, "media1_", 7) == 0 ? first : strncmp(e.prefix, "media2_", 7) == 0 ? second : nullptr;
        if (out != nullptr) part_dev(e.num, out, 32);
    }
    return 0;
}

int QV_DeviceSDK_Get_Model_PartNum(int *part, int *second)
{
    if (part == nullptr || second == nullptr || !flash_known()) return -1;
    int layout = layout_in_use();
    if (layout == QV_FLASH_LAYOUT_1) {
        std::string line;
        int32_t nums[QV_LAYOUT1_PARTS];
        if (read_cmdline(&line) != 0 || qv_flash_parse_layout1(line.c_str(), nums) != 0) return -1;
        int idx = qv_flash_layout1_index(nums, kL1Model);
        if (idx <= 0) return -1; /* absent, or nothing present ahead of it */
        *part = idx;
        *second = nums[kL1Model];
        return 0;
    }
    if (layout != QV_FLASH_LAYOUT_2) return -1;
    const QvPartTable *t = layout2_table();
    const QvPartEntry *e = t ? find_mountable(t, kModelMount) : nullptr;
    if (e == nullptr || e->num <= 2) {
        QVDEV_ERR("get %s partInfo err\n", kModelMount);
        return -1;
    }
    *part = e->num;
    *second = e->size;
    return 0;
}

int QV_DeviceSDK_Mount_or_Umount_ModelVd_Part(int mode)
{
    if (!flash_known()) return -1;
    int layout = layout_in_use();
    if (layout == QV_FLASH_LAYOUT_1 && _g_lowlevel_flashType == QV_FLASH_TYPE_NAND) return model_layout1(mode);
    if (layout == QV_FLASH_LAYOUT_2) return model_layout2(mode);
    return -1;
}

}  // extern "C"
