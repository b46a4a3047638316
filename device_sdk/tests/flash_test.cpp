/* NAND and eMMC flash on the simulated board: bad-block skipping, 64-bit eMMC offsets, the
 * partition layouts of the kernel command line, and erasing only what is not mounted. */
#include "QvDeviceSDK_Disk.h"
#include "QvDeviceSDK_Flash.h"
#include "QvDeviceSDK_init.h"
#include "family_test_util.h"

#include <qvboard/qvboard.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

using famtest::Slurp;

const char kL1[] = "console=ttyS0 mtdparts=nand0:1m(u-boot.bin),5m(kernel),8m(rootfs),4m(usr),4m(usr_backup),"
                   "4m(log),-(image_update) rootfstype=squashfs";
const char kL1Media[] = "console=ttyS0 mtdparts=nand0:1m(u-boot.bin),5m(kernel),8m(rootfs),4m(usr),"
                        "4m(usr_backup),4m(log),16m(image_update),32m(app),20m(model_vd),8m(admin),"
                        "64m(media_nand1),-(media_nand2) quiet";
const char kL2Nand[] = "console=ttyS0 mtdparts=nand0:1m(uboot0_none),1m(env0_none),5m(kernel0_none),"
                       "8m(rootfs_squashfs),4m(usr_yaffs2),4m(log_yaffs2),20m(model_ubisqufs),"
                       "64m(media1_yaffs2),64m(media2_yaffs2) init=/linuxrc";

TEST(FlashLayoutTest, CommandLineForms)
{
    EXPECT_EQ(qv_flash_layout_of(kL1), QV_FLASH_LAYOUT_1);
    EXPECT_EQ(qv_flash_layout_of(kL2Nand), QV_FLASH_LAYOUT_2);
    EXPECT_EQ(qv_flash_layout_of("mtdparts=nand0:1m(BOOT0)"), QV_FLASH_LAYOUT_UNKNOWN);

    int32_t n[QV_LAYOUT1_PARTS];
    ASSERT_EQ(qv_flash_parse_layout1(kL1Media, n), 0);
    EXPECT_EQ(n[0], 1);
    EXPECT_EQ(n[8], 20);
    EXPECT_EQ(n[11], 64) << "a token without a number keeps the one before it";
    EXPECT_EQ(qv_flash_layout1_index(n, 8), 8);
    EXPECT_EQ(qv_flash_layout1_index(n, 11), 11);
    ASSERT_EQ(qv_flash_parse_layout1(kL1, n), 0);
    EXPECT_EQ(qv_flash_layout1_index(n, 10), -1);
    EXPECT_EQ(qv_flash_parse_layout1("console=ttyS0", n), -1);

    QvPartTable t;
    ASSERT_EQ(qv_flash_parse_layout2(kL2Nand, QV_FLASH_TYPE_NAND, &t), 0);
    EXPECT_EQ(t.count, 9);
    EXPECT_EQ(t.entry[0].num, 3) << "the first listed partition is 3 on NAND";
    EXPECT_EQ(t.entry[13].num, 9);
    EXPECT_EQ(t.entry[13].fstype, QV_PART_FS_UBISQUFS);
    EXPECT_EQ(t.entry[13].size, 20);
    EXPECT_EQ(t.entry[16].num, 10);
    EXPECT_EQ(t.entry[16].fstype, QV_PART_FS_YAFFS2);
    EXPECT_EQ(t.entry[8].num, 0) << "usrbk_ is not listed";
    ASSERT_EQ(qv_flash_parse_layout2("blkdevparts=mmcblk0:1m(uboot0_none),64m(media1_ext4)", QV_FLASH_TYPE_EMMC, &t), 0);
    EXPECT_EQ(t.entry[0].num, 4) << "and 4 on eMMC";
    EXPECT_EQ(t.entry[16].num, 5);
    EXPECT_EQ(t.entry[16].fstype, QV_PART_FS_EXT4);
    ASSERT_EQ(qv_flash_parse_layout2("mtdparts=nand0:1m(uboot0_none)", QV_FLASH_TYPE_UNKNOWN, &t), 0);
    EXPECT_EQ(t.entry[0].num, -1);
    /* Parsing stops at "root=" and at the first '/'. */
    ASSERT_EQ(qv_flash_parse_layout2("mtdparts=nand0:1m(uboot0_none),root=x,4m(usr_yaffs2)", 0, &t), 0);
    EXPECT_EQ(t.count, 1);
    ASSERT_EQ(qv_flash_parse_layout2("mtdparts=nand0:1m(uboot0_none) root=/dev/mtdblock3,4m(usr_yaffs2)", 0, &t), 0);
    EXPECT_EQ(t.entry[7].num, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qv_flash_parse_layout2("mtdparts=nand0:1m(uboot0_none),4m(usr_btrfs)", 0, &t), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("usr_ cant support filesystem"), std::string::npos);
    EXPECT_EQ(qv_flash_parse_layout2("console=ttyS0", 0, &t), -1);
}

class FlashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (famtest::SimDir().empty()) {
            GTEST_SKIP() << "needs the simulated board (run through ctest / qvboard-sandbox)";
        }
        ASSERT_EQ(qvboard_prepare(qvboard_dir()), 0);
        famtest::Shell("cd " + famtest::SimDir() + " && rm -rf nand mounts.log commands.log dev/m* && : > proc/mounts");
        _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
        /* Small blocks keep the files small: 4 KiB blocks of 8 pages with 16 spare bytes. */
        ASSERT_EQ(qvboard_write_text("nand/geometry", "4096 512 16\n"), 0);
    }
    std::string Sim(const std::string &rel) { return famtest::SimDir() + "/" + rel; }
    std::string Block(int part, int block, size_t len = 4096)
    {
        std::string all = Slurp(Sim("nand/mtd" + std::to_string(part) + ".bin"));
        return all.size() >= size_t(block) * 4096 + len ? all.substr(size_t(block) * 4096, len) : std::string();
    }
    void SetCmdline(const char *text) { ASSERT_EQ(qvboard_write_text("proc/cmdline", text), 0); }
    void Touch(const std::string &dev) { famtest::WriteFile(Sim(dev.substr(1)), ""); }
};

TEST_F(FlashTest, WriteSkipsBadBlocks)
{
    ASSERT_EQ(qvboard_write_text("nand/bad", "3 0\n3 2\n"), 0);
    std::vector<unsigned char> img(3 * 4096);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<unsigned char>('A' + i / 4096);
    QvFlashReq req = {3, 0, 0, static_cast<uint32_t>(img.size()), img.data()};
    uint64_t skipped = 99;
    ASSERT_EQ(QV_DeviceSDK_Nand_Write(&req, &skipped), int(img.size()));
    EXPECT_EQ(skipped, 2u * 4096);
    EXPECT_EQ(Block(3, 1), std::string(4096, 'A'));
    EXPECT_EQ(Block(3, 3), std::string(4096, 'B'));
    EXPECT_EQ(Block(3, 4), std::string(4096, 'C'));
    EXPECT_EQ(Slurp(Sim("nand/log")), "bad 3 0\nwrite 3 1\nbad 3 2\nwrite 3 3\nwrite 3 4\n");

    /* A length that is no multiple of the block: the last block padded with zeros. */
    ASSERT_EQ(qvboard_write_text("nand/bad", "4 1\n"), 0);
    std::vector<unsigned char> odd(4096 + 100, 'x');
    QvFlashReq r2 = {4, 0, 0, static_cast<uint32_t>(odd.size()), odd.data()};
    ASSERT_EQ(QV_DeviceSDK_Nand_Write(&r2, &skipped), int(odd.size()));
    EXPECT_EQ(skipped, 4096u);
    EXPECT_EQ(Block(4, 2), std::string(100, 'x') + std::string(4096 - 100, '\0'));

    /* Read back through the driver. */
    std::vector<unsigned char> back(4096);
    QvFlashReq rd = {3, 0, 3 * 4096, 4096, back.data()};
    EXPECT_EQ(QV_DeviceSDK_Nand_Read(&rd), 4096);
    EXPECT_EQ(std::string(back.begin(), back.end()), std::string(4096, 'B'));

    /* Past the end of the partition the driver refuses: the write fails. */
    ASSERT_EQ(qvboard_write_text("nand/blocks", "2\n"), 0);
    QvFlashReq big = {5, 0, 0, static_cast<uint32_t>(img.size()), img.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Nand_Write(&big, &skipped), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(QV_DeviceSDK_Nand_Write(nullptr, &skipped), -1);
}

TEST_F(FlashTest, YaffsImagesCarrySpareBytes)
{
    int size = 0;
    ASSERT_EQ(QV_DeviceSDK_Nand_Yaffs_Get_Block_Size(6, &size, 0), 0);
    EXPECT_EQ(size, 8 * (512 + 16));
    ASSERT_EQ(qvboard_write_text("nand/bad", "6 1\n"), 0);
    std::vector<unsigned char> img(size_t(2 * size));
    for (size_t b = 0; b < 2; ++b)
        for (size_t pg = 0; pg < 8; ++pg) {
            unsigned char *p = img.data() + b * size_t(size) + pg * 528;
            memset(p, int('a' + b), 512);
            memset(p + 512, int('0' + pg), 16);
        }
    QvFlashReq req = {6, 0, 0, static_cast<uint32_t>(img.size()), img.data()};
    uint64_t skipped = 0;
    ASSERT_EQ(QV_DeviceSDK_Nand_Yaffs_Write(&req, &skipped), int(img.size()));
    EXPECT_EQ(skipped, 4096u);
    EXPECT_EQ(Block(6, 0), std::string(4096, 'a'));
    EXPECT_EQ(Block(6, 2), std::string(4096, 'b'));
    std::string oob = Slurp(Sim("nand/mtd6.oob"));
    ASSERT_EQ(oob.size(), size_t(3 * 8 * 16));
    EXPECT_EQ(oob.substr(2 * 128 + 3 * 16, 16), std::string(16, '3'));
}

TEST_F(FlashTest, EmmcOffsetsBeyondTwoGiB)
{
    _g_lowlevel_flashType = QV_FLASH_TYPE_EMMC;
    famtest::WriteFile(Sim("dev/mmcblk0p5"), "");
    const uint64_t off = 3ull << 30;
    char text[] = "model image";
    QvFlashReq req = {5, 0, off, sizeof text, text};
    uint64_t skipped = 7;
    ASSERT_EQ(QV_DeviceSDK_Nand_Write(&req, &skipped), int(sizeof text));
    EXPECT_EQ(skipped, 0u);
    char back[sizeof text] = {};
    QvFlashReq rd = {5, 0, off, sizeof back, back};
    ASSERT_EQ(QV_DeviceSDK_Nand_Read(&rd), int(sizeof back));
    EXPECT_STREQ(back, text);
    int fd = open(Sim("dev/mmcblk0p5").c_str(), O_RDONLY);
    char raw[sizeof text] = {};
    EXPECT_EQ(pread(fd, raw, sizeof raw, off_t(off)), ssize_t(sizeof raw));
    close(fd);
    EXPECT_STREQ(raw, text);

    char scale[16] = {};
    EXPECT_EQ(QV_DeviceSDK_Flash_Stat_BadBlock_Scale(scale), 0);
    EXPECT_STREQ(scale, "ddddddddddddd");
    testing::internal::CaptureStdout();
    QvFlashReq missing = {9, 0, 0, 4, text};
    EXPECT_EQ(QV_DeviceSDK_Nand_Write(&missing, &skipped), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("open /dev/mmcblk0p9 error"), std::string::npos);
}

TEST_F(FlashTest, FormatMediaErasesOnlyWhatIsUnmounted)
{
    SetCmdline(kL1Media);
    Touch("/dev/mtdblock10");
    Touch("/dev/mtdblock11");
    ASSERT_EQ(qvboard_write_text("proc/mounts", "/dev/mtdblock10 /media/media_nand1 yaffs2 rw 0 0\n"), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(QV_DeviceSDK_Nand_Format_Media(0), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("---nand_name_ver = 1"), std::string::npos);
    EXPECT_NE(Slurp(Sim("commands.log")).find("flash_eraseall /dev/mtd10\n"), std::string::npos);
    EXPECT_EQ(Slurp(Sim("mounts.log")),
              "umount /media/media_nand1\nmount /dev/mtdblock10 /media/media_nand1 yaffs2 rw,sync,dirsync\n");

    /* The unmount keeps failing: six attempts, then an error, and no erase. */
    unlink(Sim("commands.log").c_str());
    unlink(Sim("mounts.log").c_str());
    ASSERT_EQ(qvboard_fault_set("umount", EBUSY, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Nand_Format_Media(0), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(famtest::CountOf(out, "umount /media/media_nand1 err,will force erase /dev/mtdblock10"), 6) << out;
    EXPECT_EQ(famtest::CountOf(Slurp(Sim("mounts.log")), "umount"), 6);
    EXPECT_EQ(Slurp(Sim("commands.log")).find("flash_eraseall"), std::string::npos);
    qvboard_fault_clear("umount");

    /* Layout 1 without the second media partition. */
    SetCmdline(kL1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(QV_DeviceSDK_Nand_Format_Media(1), -1);
    testing::internal::GetCapturedStdout();
}

TEST_F(FlashTest, PartitionNamesAndModelPartition)
{
    char a[32] = "x", b[32] = "x";
    SetCmdline(kL1Media);
    EXPECT_EQ(QV_DeviceSDK_Get_Media_PartName(a, b), -1);
    EXPECT_STREQ(a, "");
    EXPECT_STREQ(b, "");
    int part = 0, second = 0;
    ASSERT_EQ(QV_DeviceSDK_Get_Model_PartNum(&part, &second), 0);
    EXPECT_EQ(part, 8);
    EXPECT_EQ(second, 20);

    SetCmdline(kL2Nand);
    ASSERT_EQ(QV_DeviceSDK_Get_Media_PartName(a, b), 0);
    EXPECT_STREQ(a, "/dev/mtdblock10");
    EXPECT_STREQ(b, "/dev/mtdblock11");
    ASSERT_EQ(QV_DeviceSDK_Get_Model_PartNum(&part, &second), 0);
    EXPECT_EQ(part, 9);
    EXPECT_EQ(second, 20);

    /* The UBI squashfs model: attach and mount, then unmount, detach and erase. */
    std::string blk = "/dev/mtdblock10"; /* 9 numbered entries + the model's own UBI entry */
    Touch(blk);
    ASSERT_EQ(QV_DeviceSDK_Mount_or_Umount_ModelVd_Part(1), 0);
    ASSERT_EQ(QV_DeviceSDK_Mount_or_Umount_ModelVd_Part(1), 0);
    EXPECT_EQ(famtest::CountOf(Slurp(Sim("mounts.log")), "mount "), 1) << "mounted once only";
    EXPECT_NE(Slurp(Sim("mounts.log")).find("mount " + blk + " /mnt/model_vd squashfs ro"), std::string::npos)
        << Slurp(Sim("mounts.log"));
    ASSERT_EQ(QV_DeviceSDK_Mount_or_Umount_ModelVd_Part(0), 0);
    std::string cmds = Slurp(Sim("commands.log"));
    EXPECT_NE(cmds.find("ubiattach /dev/ubi_ctrl -m 9 -d 9"), std::string::npos) << cmds;
    EXPECT_NE(cmds.find("ubidetach /dev/ubi_ctrl -m 9 -d 9"), std::string::npos) << cmds;
    EXPECT_NE(cmds.find("flash_eraseall /dev/mtd9"), std::string::npos) << cmds;
    EXPECT_EQ(QvBlockDevGetMountPath(blk.c_str(), a, sizeof a), QV_BLOCKDEV_UNMOUNTED);
}

}  // namespace
