/* On-board flash: NAND and eMMC partition writes and reads, YAFFS images, the media and model
 * partitions, and the partition layouts named on the kernel command line. */
#ifndef QV_DEVICESDK_FLASH_H
#define QV_DEVICESDK_FLASH_H

#include <stddef.h>
#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One flash request (24 bytes on the camera, where the pointer has 4 bytes). */
typedef struct QvFlashReq {
    uint32_t part;   /* MTD partition (NAND) or mmcblk0 partition (eMMC) */
    uint32_t pad;
    uint64_t offset; /* byte offset inside the partition */
    uint32_t length; /* bytes */
    void *data;      /* source of a write, destination of a read */
} QvFlashReq;

/* Partition-name layouts of the kernel command line. */
#define QV_FLASH_LAYOUT_1 1       /* "(u-boot.bin)" naming */
#define QV_FLASH_LAYOUT_2 2       /* "(uboot0_none)" naming: the table below */
#define QV_FLASH_LAYOUT_UNKNOWN 3

/* File-system types of layout-2 entries. */
enum {
    QV_PART_FS_NONE = 0, QV_PART_FS_VFAT, QV_PART_FS_YAFFS2, QV_PART_FS_SQUASHFS, QV_PART_FS_JFFS2,
    QV_PART_FS_UBIFS, QV_PART_FS_UBISQUFS, QV_PART_FS_EXT3, QV_PART_FS_EXT4
};
#define QV_PART_TABLE_SIZE 18
#define QV_LAYOUT1_PARTS 12

/* One layout-2 entry: number 0 when not listed, -1 when listed on an unknown flash type. */
typedef struct QvPartEntry {
    int32_t num;
    int32_t size;
    int32_t fstype;
    uint8_t mountable;
    const char *prefix;
    const char *mount_point; /* NULL when not mountable */
} QvPartEntry;

typedef struct QvPartTable {
    QvPartEntry entry[QV_PART_TABLE_SIZE];
    int32_t count; /* entries listed */
} QvPartTable;

/* Plain image write, skipping bad blocks: bytes written (the length), -1 on failure; *skipped
 * gets the bytes of bad blocks passed over. */
QVDEVSDK_API int QV_DeviceSDK_Nand_Write(QvFlashReq *req, uint64_t *skipped);
/* Bytes read (NAND: the driver's result), -1 on failure. */
QVDEVSDK_API int QV_DeviceSDK_Nand_Read(QvFlashReq *req);
/* Size of one block image with its spare bytes: 0 and *size, or -1. */
QVDEVSDK_API int QV_DeviceSDK_Nand_Yaffs_Get_Block_Size(int part, int *size, int unused);
/* YAFFS image write (blocks carry their spare bytes): as QV_DeviceSDK_Nand_Write. */
QVDEVSDK_API int QV_DeviceSDK_Nand_Yaffs_Write(QvFlashReq *req, uint64_t *skipped);
QVDEVSDK_API int QV_DeviceSDk_NandFlash_BadBlock_Record(void); /* 0, nothing done */
QVDEVSDK_API int QV_DeviceSDK_Nor_Read(void);                  /* 0, nothing done */
QVDEVSDK_API int QV_DeviceSDK_Nor_Write(void);                 /* 0, nothing done */
/* eMMC: 13 'd' characters into buf; 0, or -1 for NULL. */
QVDEVSDK_API int QV_DeviceSDK_Flash_Stat_BadBlock_Scale(char *buf);
/* Erases and remounts media partition 1 (which 0) or 2: 0 or -1 (also when it stays mounted). */
QVDEVSDK_API int QV_DeviceSDK_Nand_Format_Media(int which);
/* Device names of the two media partitions (empty when not listed), 32 bytes each: 0 or -1. */
QVDEVSDK_API int QV_DeviceSDK_Get_Media_PartName(char *first, char *second);
/* Model partition: number and second value (layout 1: its token's number; layout 2: size). */
QVDEVSDK_API int QV_DeviceSDK_Get_Model_PartNum(int *part, int *second);
/* Mode 1 mounts the model partition read-only on /mnt/model_vd, 0 unmounts (and erases). */
QVDEVSDK_API int QV_DeviceSDK_Mount_or_Umount_ModelVd_Part(int mode);
/* QV_FLASH_LAYOUT_* of the current kernel command line. */
QVDEVSDK_API int get_nand_part_name_version(void);

/* Parsers of a kernel command line (pure). */
int qv_flash_layout_of(const char *cmdline);
/* Numbers of the 12 layout-1 partitions in their fixed order (0 = absent): 0, or -1 when the
 * line holds no "mtdparts=nand0". */
int qv_flash_parse_layout1(const char *cmdline, int32_t numbers[QV_LAYOUT1_PARTS]);
/* MTD index of a present layout-1 partition (count of present ones ahead), -1 when absent. */
int qv_flash_layout1_index(const int32_t numbers[QV_LAYOUT1_PARTS], int which);
/* The layout-2 table for a flash type: 0, or -1 (no partition text, unknown file system). */
int qv_flash_parse_layout2(const char *cmdline, int flash_type, QvPartTable *table);

#ifdef __cplusplus
}
#endif

#endif
