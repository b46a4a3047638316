// Frame of the device SDK: start, semaphores, driver-version file, flash type, device record,
// chip temperature, reboot, physical registers, command runner and hardware watchdog.
#include "QvDeviceSDK_init.h"

#include "qvdev_frame.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <unistd.h>

extern "C" {
QVDEVSDK_API int32_t QvDeviceSDK_VerUsed = -1;
QVDEVSDK_API int32_t QvSem[QV_SEM_COUNT] = {-1, -1, -1, -1};
QVDEVSDK_API int32_t _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
QVDEVSDK_API int32_t mem_fd = -1;
QVDEVSDK_API void *virt_addr = nullptr;
}

namespace {

constexpr key_t kSemKeys[QV_SEM_COUNT] = {QV_SEM_KEY_HWINFO, QV_SEM_KEY_DISK, QV_SEM_KEY_MOTOR, QV_SEM_KEY_RTC};

constexpr const char *kDrvVerPath = "/tmp/drv_ver";
constexpr const char *kPlatformText = "SigmaStar_SC30KQ";
constexpr int kSdkMajor = 3;
constexpr int kSdkMinor = 0;
constexpr const char *kBuildText = "310111115";

constexpr const char *kCmdlinePath = "/proc/cmdline";
constexpr unsigned long kMsysTemperature = 0x5378;
constexpr uint32_t kRegMapLen = 128;

int g_watchdog_fd = -1;
unsigned char g_hwinfo_record[QV_HWINFO_RECORD_SIZE];
unsigned char g_hwinfo_block[QV_HWINFO_BLOCK_SIZE];
unsigned char g_partition_status[64];
size_t g_virt_len = 0;  // length of the mapping at virt_addr

int SemOp(int semid, short delta)
{
    if (semid < 0) {
        return -1;
    }
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = delta;
    op.sem_flg = SEM_UNDO;
    while (semop(semid, &op, 1) != 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return 0;
}

// Ends one register access: /dev/mem closed, the mapping gone.
void EndRegisterAccess()
{
    if (mem_fd >= 0) {
        qvio_close(mem_fd);
        mem_fd = -1;
    }
    if (virt_addr != nullptr) {
        qvio_munmap(virt_addr, g_virt_len ? g_virt_len : kRegMapLen);
        virt_addr = nullptr;
        g_virt_len = 0;
    }
}

}  // namespace

extern "C" {

int QvDevUtilSem_Init(key_t key)
{
    int id = semget(key, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (id >= 0) {
        union {
            int val;
            struct semid_ds *buf;
            unsigned short *array;
        } arg;
        arg.val = 1;
        if (semctl(id, 0, SETVAL, arg) != 0) {
            return -1;
        }
        return id;
    }
    id = semget(key, 1, 0666);
    return id >= 0 ? id : -1;
}

int QvDevSem_Lock(int semid)
{
    return SemOp(semid, -1);
}

int QvDevSem_UnLock(int semid)
{
    return SemOp(semid, +1);
}

int _create_devicesdk_ver_file(void)
{
    // Replaced in one rename: daemons starting together rewrite it while others read it.
    char text[64];
    int n = snprintf(text, sizeof text, "%s_%d.%d.%s", kPlatformText, kSdkMajor, kSdkMinor, kBuildText);
    if (qvio_replace_file(kDrvVerPath, text, static_cast<size_t>(n), 0644) != 0) {
        QVDEV_ERR("open %s err\n", kDrvVerPath);
        return -1;
    }
    return 0;
}

int QvDeviceSDK_Init(uint32_t board_version)
{
    QvDeviceSDK_VerUsed = static_cast<int32_t>(board_version);
    for (int i = 0; i < QV_SEM_COUNT; ++i) {
        if (QvSem[i] >= 0) {
            continue;
        }
        int id = QvDevUtilSem_Init(kSemKeys[i]);
        if (id < 0) {
            QVDEV_ERR("semaphore 0x%x init err\n", static_cast<unsigned>(kSemKeys[i]));
            QvDeviceSDK_Release();
            return -1;
        }
        QvSem[i] = id;
    }
    return _create_devicesdk_ver_file();
}

int QvDeviceSDK_Release(void)
{
    return 0;
}

int _get_board_lewLevel_Flash_type(void)
{
    FILE *f = qvio_fopen(kCmdlinePath, "r");
    if (f == nullptr) {
        QVDEV_ERR("%s open err\n", kCmdlinePath);
        return QV_FLASH_TYPE_UNKNOWN;
    }
    char line[1024];
    if (fgets(line, sizeof line, f) == nullptr) {
        QVDEV_ERR("%s fgets err\n", kCmdlinePath);
        fclose(f);
        return QV_FLASH_TYPE_UNKNOWN;
    }
    fclose(f);
    if (strstr(line, "mtdparts=nand0") != nullptr) {
        return QV_FLASH_TYPE_NAND;
    }
    if (strstr(line, "blkdevparts=mmcblk0") != nullptr) {
        return QV_FLASH_TYPE_EMMC;
    }
    return QV_FLASH_TYPE_UNKNOWN;
}

int QV_GetHwInfoNew_Flash(QvHwInfoReadReq *req)
{
    if (req == nullptr || _g_lowlevel_flashType != QV_FLASH_TYPE_NAND) {
        return -1;
    }
    int fd = qvio_open(QVIO_DEVINFO_NODE, O_RDWR);
    if (fd < 0) {
        QVDEV_ERR("open %s err\n", QVIO_DEVINFO_NODE);
        return -1;
    }
    int got = qvio_ioctl(fd, QVIO_DEVINFO_READ, req);
    qvio_close(fd);
    if (got < 0 || static_cast<uint32_t>(got) != req->length) {
        printf("QV_GetHwInfoNew_Flash size err\n");
        fflush(stdout);
        return -1;
    }
    return 0;
}

unsigned char *Qv_DeviceSDK_GetQvHwInfoNew(void)
{
    if (_g_lowlevel_flashType == QV_FLASH_TYPE_UNKNOWN) {
        _g_lowlevel_flashType = _get_board_lewLevel_Flash_type();
    }
    if (_g_lowlevel_flashType != QV_FLASH_TYPE_NAND && _g_lowlevel_flashType != QV_FLASH_TYPE_EMMC) {
        QVDEV_ERR("can't support this flash type");
        return nullptr;
    }
    // Read into a scratch area so that a failed read leaves the last good record intact.
    unsigned char area[QV_HWINFO_RECORD_SIZE];
    QvHwInfoReadReq req;
    memset(&req, 0, sizeof req);
    req.flash_type = static_cast<uint32_t>(_g_lowlevel_flashType);
    req.offset = 0;
    req.length = QV_HWINFO_RECORD_SIZE;
    req.buffer = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(area));
    int locked = QvDevSem_Lock(QvSem[QV_SEM_IDX_HWINFO]) == 0;
    int rc = QV_GetHwInfoNew_Flash(&req);
    if (locked) {
        QvDevSem_UnLock(QvSem[QV_SEM_IDX_HWINFO]);
    }
    if (rc < 0) {
        QVDEV_ERR("QV_DeviceSDK_Nand_Read Error!!");
        return nullptr;
    }
    memcpy(g_hwinfo_record, area, sizeof area);
    return g_hwinfo_record;
}

unsigned char *Qv_DeviceSDK_GetSoftWareVer(void)
{
    unsigned char *record = Qv_DeviceSDK_GetQvHwInfoNew();
    if (record == nullptr) {
        return nullptr;
    }
    memcpy(g_hwinfo_block, record, QV_HWINFO_BLOCK_SIZE);
    return g_hwinfo_block;
}

int Qv_DeviceSDK_GetCpuTemperature(void)
{
    int fd = qvio_open("/dev/msys", O_RDWR);
    if (fd < 0) {
        printf("open /dev/msys error!!\n");
        fflush(stdout);
        return -1;
    }
    int32_t temperature = 0;
    if (qvio_ioctl(fd, kMsysTemperature, &temperature) < 0) {
        printf("ioctl fail!\n");
        fflush(stdout);
        qvio_close(fd);
        return -1;
    }
    qvio_close(fd);
    return temperature;
}

void QV_DeviceSDK_Sys_Reboot(void)
{
    QVDEV_WARN("system will reboot...\n");
    qvio_run_shell("reboot");
    for (;;) {
        sleep(1);
    }
}

void *memmap(uint32_t addr, uint32_t len)
{
    if (mem_fd < 0) {
        mem_fd = qvio_open("/dev/mem", O_RDWR | O_SYNC);
        if (mem_fd < 0) {
            QVDEV_ERR("memmap():open %s error!\n", "/dev/mem");
            return nullptr;
        }
    }
    off_t offset = static_cast<off_t>(addr & ~0xFFFu);
    size_t maplen = static_cast<size_t>((((addr & 0xFFFu) + len - 1) & ~0xFFFu) + 4096);
    void *p = qvio_mmap(nullptr, maplen, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd, offset);
    if (p == MAP_FAILED) {
        QVDEV_ERR("memmap():mmap @ 0x%lx error!\n", static_cast<unsigned long>(offset));
        return nullptr;
    }
    virt_addr = p;
    g_virt_len = maplen;
    return static_cast<unsigned char *>(p) + (addr & 0xFFFu);
}

uint32_t application_layer_read_reg(uint32_t addr)
{
    void *p = memmap(addr, kRegMapLen);
    if (p == nullptr) {
        return 0;
    }
    uint32_t value;
    memcpy(&value, p, sizeof value);
    EndRegisterAccess();
    return value;
}

int application_layer_write_reg(uint32_t addr, uint32_t value)
{
    void *p = memmap(addr, kRegMapLen);
    if (p == nullptr) {
        return 0;
    }
    memcpy(p, &value, sizeof value);
    EndRegisterAccess();
    return 0;
}

int qvsystembyvf(const char *cmd)
{
    if (cmd == nullptr) {
        return 1;
    }
    return qvio_run_shell(cmd);
}

int QV_DeviceSDK_Watchdog_init(void)
{
    if (g_watchdog_fd < 0) {
        g_watchdog_fd = qvio_open("/dev/watchdog", O_RDWR);
    }
    printf("WatchdogFd:%d\n", g_watchdog_fd);
    fflush(stdout);
    return g_watchdog_fd >= 0 ? 0 : -1;
}

int QV_DeviceSDK_Watchdog_SetTimeOut(int seconds)
{
    if (seconds < 1 || seconds > 180 || g_watchdog_fd < 0) {
        return -1;
    }
    int value = seconds;
    return qvio_ioctl(g_watchdog_fd, WDIOC_SETTIMEOUT, &value) < 0 ? -1 : 0;
}

int QV_DeviceSDK_Watchdog_Feed(void)
{
    if (g_watchdog_fd < 0) {
        return -1;
    }
    int dummy = 0;
    return qvio_ioctl(g_watchdog_fd, WDIOC_KEEPALIVE, &dummy) < 0 ? -1 : 0;
}

int QV_DeviceSDK_Watchdog_Release(void)
{
    if (g_watchdog_fd < 0) {
        return -1;
    }
    qvio_close(g_watchdog_fd);
    g_watchdog_fd = -1;
    return 0;
}

void *QV_DeviceSDK_Partition_Mount_Status_Get(void)
{
    return g_partition_status;
}

}  // extern "C"
