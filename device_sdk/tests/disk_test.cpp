/* Block devices on the simulated board: image files partitioned and formatted by the SDK with
 * the real parted and mkfs.fat, checked independently with parted and fsck.fat. */
#include "QvDeviceSDK_Disk.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using famtest::Shell;
using famtest::Slurp;

class DiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board (run through ctest / qvboard-sandbox)";
        }
        if (access("/usr/sbin/parted", X_OK) != 0 || access("/usr/sbin/mkfs.fat", X_OK) != 0) {
            GTEST_SKIP() << "needs parted and dosfstools (scripts/deps/devsdk.list)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        dir_ = famtest::SimDir();
        Shell("cd " + dir_ + " && rm -rf dev/mmcblk* dev/sd* mounts.log fs && : > proc/mounts");
        _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
    }
    /* An image with an msdos table of one partition. */
    void Image(const std::string &name, int mib)
    {
        int st = 0;
        Shell("truncate -s " + std::to_string(mib) + "M " + Img(name) + " && parted -s " + Img(name) +
                  " mklabel msdos mkpart primary fat32 1% 100%",
              &st);
        ASSERT_EQ(st, 0);
    }
    std::string Img(const std::string &name) { return dir_ + "/dev/" + name; }
    /* First sector of partition 1 of an image. */
    long long Start(const std::string &name)
    {
        std::string out = Shell("parted -s -m " + Img(name) + " unit s print | sed -n 's/^1:\\([0-9]*\\)s:.*/\\1/p'");
        return atoll(out.c_str());
    }
    /* fsck.fat -v of partition n of an image, copied out by byte range. */
    std::string Fsck(const std::string &name, int n, int *status)
    {
        std::string py = "/usr/bin/python3 -c \"import subprocess,sys\n"
                         "out=subprocess.run(['parted','-s','-m','" + Img(name) + "','unit','B','print'],capture_output=True,text=True).stdout\n"
                         "for l in out.splitlines():\n"
                         "  f=l.split(':')\n"
                         "  if f[0]=='" + std::to_string(n) + "':\n"
                         "    a=int(f[1][:-1]);b=int(f[3][:-1])\n"
                         "    d=open('" + Img(name) + "','rb');d.seek(a);open('" + dir_ + "/part.img','wb').write(d.read(b))\n\"";
        Shell(py);
        return Shell("fsck.fat -n -v " + dir_ + "/part.img 2>&1", status);
    }
    std::string dir_;
};

TEST_F(DiskTest, PartitionAndFormatACard)
{
    Image("mmcblk1", 64);
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Partition("/dev/mmcblk1", 3), 0);
    std::string pr = Shell("parted -s -m " + Img("mmcblk1") + " unit % print");
    /* 1 %-33 %, 33 %-66 %, 66 %-100 % (parted rounds to its alignment). */
    EXPECT_NE(pr.find("\n1:1.0"), std::string::npos) << pr;
    EXPECT_NE(pr.find("\n2:33."), std::string::npos) << pr;
    EXPECT_NE(pr.find("\n3:66."), std::string::npos) << pr;
    EXPECT_EQ(pr.find("\n4:"), std::string::npos) << pr;
    EXPECT_NE(Shell("parted -s " + Img("mmcblk1") + " print").find("msdos"), std::string::npos);
    for (int n = 1; n <= 3; ++n) {
        int st = -1;
        std::string out = Fsck("mmcblk1", n, &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_NE(out.find("32768 bytes per cluster"), std::string::npos) << out;
    }

    QvDevInfo *info = QV_DeviceSDK_BlockDevice_GetInfo();
    ASSERT_EQ(info->count, 1);
    EXPECT_EQ(info->dev[0].kind, QV_DISK_KIND_SDMMC);
    EXPECT_STREQ(info->dev[0].path, "/dev/mmcblk1");
    EXPECT_EQ(info->dev[0].size_mb, 67u);
    ASSERT_EQ(info->dev[0].part_count, 3);
    EXPECT_STREQ(info->dev[0].part[2].path, "/dev/mmcblk1p3");
    EXPECT_EQ(info->dev[0].part[2].mount, QV_BLOCKDEV_UNMOUNTED);
    EXPECT_EQ(info->dev[0].part[2].usable, QV_BLOCKDEV_UNMOUNTED);

    /* Into one: 1 %-100 %. */
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Partition("/dev/mmcblk1", 1), 0);
    pr = Shell("parted -s -m " + Img("mmcblk1") + " unit % print");
    EXPECT_NE(pr.find("\n1:1.0"), std::string::npos) << pr;
    EXPECT_NE(pr.find("100%"), std::string::npos) << pr;
    EXPECT_EQ(pr.find("\n2:"), std::string::npos) << pr;

    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Partition("/dev/mmcblk1", 5), -1);
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Partition("/dev/mmcblk9", 2), -1);
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Partition(nullptr, 2), -1);
}

TEST_F(DiskTest, CardNeedsItsClusterSizeAndDisksDoNot)
{
    Image("mmcblk1", 40);
    Image("sda", 40);
    int st = 0;
    /* Both formatted with 32-sector clusters by hand. */
    for (const char *n : {"mmcblk1", "sda"}) {
        ASSERT_GT(Start(n), 0);
        Shell("mkfs.fat -s 32 --offset=" + std::to_string(Start(n)) + " " + Img(n) + " 30000 >/dev/null 2>&1", &st);
        ASSERT_EQ(st, 0);
    }
    EXPECT_EQ(QvBlockDevice_GetClusterSize("/dev/mmcblk1p1"), 32);
    QvDevInfo *info = QV_DeviceSDK_BlockDevice_GetInfo();
    ASSERT_EQ(info->count, 2);
    EXPECT_STREQ(info->dev[0].path, "/dev/mmcblk1");
    EXPECT_EQ(info->dev[0].part[0].usable, 0) << "a card must be formatted first";
    EXPECT_EQ(info->dev[1].kind, QV_DISK_KIND_SCSI);
    EXPECT_STREQ(info->dev[1].part[0].path, "/dev/sda1");
    EXPECT_EQ(info->dev[1].part[0].usable, QV_BLOCKDEV_UNMOUNTED);

    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Format("/dev/mmcblk1p1"), 0);
    EXPECT_EQ(QvBlockDevice_GetClusterSize("/dev/mmcblk1p1"), 64);
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_GetInfo()->dev[0].part[0].usable, QV_BLOCKDEV_UNMOUNTED);

    /* The on-board eMMC is never listed on an eMMC board. */
    Image("mmcblk0", 8);
    _g_lowlevel_flashType = QV_FLASH_TYPE_EMMC;
    info = QV_DeviceSDK_BlockDevice_GetInfo();
    EXPECT_EQ(info->count, 2);
    _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_GetInfo()->count, 3);
}

TEST_F(DiskTest, MountFormatRemountAndStuckUnmount)
{
    Image("mmcblk1", 40);
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Format("/dev/mmcblk1p1"), 0);
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Mount("/dev/mmcblk1p1", "/media/media_card1"), 0);
    EXPECT_TRUE(famtest::FileExists(dir_ + "/fs/media/media_card1")) << "mount point made with its parents";
    char mp[64] = {};
    EXPECT_EQ(QvBlockDevGetMountPath("/dev/mmcblk1p1", mp, sizeof mp), QV_BLOCKDEV_MOUNTED);
    EXPECT_STREQ(mp, "/media/media_card1");
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Mount("/dev/mmcblk1p1", "/media/media_card1"), 0);
    EXPECT_EQ(famtest::CountOf(Slurp(dir_ + "/mounts.log"), "mount /dev/mmcblk1p1 /media/media_card1 vfat "
                                                            "rw,sync,dirsync,umask=000"), 1);

    /* Formatting a mounted partition mounts it again where it was. */
    unlink((dir_ + "/mounts.log").c_str());
    ASSERT_EQ(QV_DeviceSDK_BlockDevice_Format("/dev/mmcblk1p1"), 0);
    EXPECT_EQ(Slurp(dir_ + "/mounts.log"), "umount /media/media_card1\n"
                                           "mount /dev/mmcblk1p1 /media/media_card1 vfat rw,sync,dirsync,umask=000\n");

    /* An unmount that keeps failing stops the format before mkfs.fat runs. */
    ASSERT_EQ(qvboard_fault_set("umount", EBUSY, 0), 0);
    Shell("dd if=/dev/zero of=" + Img("mmcblk1") + " bs=1 seek=" + std::to_string(Start("mmcblk1") * 512 + 13) +
          " count=1 conv=notrunc 2>/dev/null");
    ASSERT_EQ(QvBlockDevice_GetClusterSize("/dev/mmcblk1p1"), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Format("/dev/mmcblk1p1"), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(famtest::CountOf(out, "force umount /media/media_card1 err,retry!!!"), 6) << out;
    EXPECT_EQ(QvBlockDevice_GetClusterSize("/dev/mmcblk1p1"), 0) << "mkfs.fat ran";
    qvboard_fault_clear("umount");
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_UnMount("/dev/mmcblk1p1"), 0);
    EXPECT_EQ(QvBlockDevGetMountPath("/dev/mmcblk1p1", mp, sizeof mp), QV_BLOCKDEV_UNMOUNTED);

    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Format("/tmp/../etc/passwd"), -1);
    EXPECT_EQ(QV_DeviceSDK_BlockDevice_Mount("/dev/mmcblk7p1", "/media/x"), -1);
    EXPECT_EQ(QvBlockDevGetMountPath("/dev/mmcblk7p1", mp, sizeof mp), -1);
}

}  // namespace
