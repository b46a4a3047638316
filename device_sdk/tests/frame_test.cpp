// Frame of the device SDK: start and semaphores, driver-version file, flash type and device
// record, temperature, registers, command runner, watchdog, reboot, diagnostics, board table.
#include "QvDeviceSDK_init.h"
#include "devsdk_test_util.h"
#include "lpr_testing/emulation.h"
#include "qvdev_board.h"
#include "qvdev_frame.h"
#include "qvdev_io.h"

#include <csignal>
#include <dlfcn.h>
#include <regex>
#include <set>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <vector>

using devsdktest::BoardFile;
using devsdktest::FreshBoard;
using devsdktest::Slurp;
using devsdktest::StdoutCapture;

namespace {

const key_t kKeys[4] = {0x223310, 0x223320, 0x223330, 0x223350};

int SemValue(int id)
{
    return semctl(id, 0, GETVAL);
}

void ResetFrameState()
{
    for (int i = 0; i < 4; ++i) {
        QvSem[i] = -1;
    }
    QvDeviceSDK_VerUsed = -1;
    _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
    QV_DeviceSDK_Watchdog_Release();
}

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetFrameState();
        dir_ = FreshBoard();
    }
    void TearDown() override { ResetFrameState(); }
    std::string dir_;
};

qvboard_devinfo SampleInfo(uint32_t board)
{
    qvboard_devinfo info;
    memset(&info, 0, sizeof info);
    const uint8_t mac[6] = {0x00, 0x1c, 0x27, 0xab, 0xcd, 0xef};
    memcpy(info.mac, mac, 6);
    const uint8_t serial[8] = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
    memcpy(info.serial, serial, 8);
    for (int i = 0; i < 9; ++i) {
        info.batch[i] = uint8_t(i + 1);
    }
    memcpy(info.oem, "OEMTEST", 7);
    info.hw_version = 0x01020304;
    info.board_version = board;
    info.check = 0xCAFEBABE;
    info.versions[0][0] = 1;
    info.versions[0][1] = 0x30000;
    info.versions[7][0] = 8;
    info.versions[7][1] = 0xFFFFFFFF;
    return info;
}

uint32_t Le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// ---- start and semaphores ------------------------------------------------------------------

TEST_F(FrameTest, InitCreatesFourSetsAtValueOneAndWritesDriverVersion)
{
    DEVSDK_NEED_ISOLATION();
    ASSERT_EQ(QvDeviceSDK_Init(0x4004), 0);
    EXPECT_EQ(QvDeviceSDK_VerUsed, 0x4004);
    for (int i = 0; i < 4; ++i) {
        ASSERT_GE(QvSem[i], 0) << i;
        EXPECT_EQ(semget(kKeys[i], 1, 0), QvSem[i]) << "set " << i << " at its key";
        EXPECT_EQ(SemValue(QvSem[i]), 1) << i;
    }
    EXPECT_EQ(Slurp("/tmp/drv_ver"), "SigmaStar_SC30KQ_3.0.310111115");

    // A second call creates nothing new, overwrites the board version (also with 0) and
    // rewrites the same text.
    int ids[4];
    memcpy(ids, QvSem, sizeof ids);
    unlink("/tmp/drv_ver");
    ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    EXPECT_EQ(QvDeviceSDK_VerUsed, 0);
    EXPECT_EQ(memcmp(ids, QvSem, sizeof ids), 0);
    EXPECT_EQ(Slurp("/tmp/drv_ver"), "SigmaStar_SC30KQ_3.0.310111115");
}

TEST_F(FrameTest, SecondProcessThroughSharedLibraryAttachesWithoutTouchingValues)
{
    LPR_SKIP_UNDER_QEMU(lpr_testing::kHostPythonCannotLoadTarget);
    DEVSDK_NEED_ISOLATION();
    const char *so = devsdktest::SharedLibrary();
    ASSERT_NE(so, nullptr);
    ASSERT_EQ(QvDeviceSDK_Init(0x4004), 0);
    // Hold the device-record lock while the other process starts.
    ASSERT_EQ(QvDevSem_Lock(QvSem[0]), 0);
    std::string script = std::string("import ctypes; l = ctypes.CDLL('") + so +
                         "'); r = l.QvDeviceSDK_Init(0); "
                         "s = (ctypes.c_int32 * 4).in_dll(l, 'QvSem'); "
                         "v = ctypes.c_int32.in_dll(l, 'QvDeviceSDK_VerUsed').value; "
                         "print(r, v, *list(s))";
    int status = 0;
    std::string out = devsdktest::Shell("/usr/bin/python3 -c \"" + script + "\" 2>&1", &status);
    if (status != 0 && out.find("ASan runtime does not come first") != std::string::npos) {
        QvDevSem_UnLock(QvSem[0]);
        GTEST_SKIP() << "a sanitizer build cannot be loaded into python";
    }
    ASSERT_EQ(status, 0) << out;
    char expect[128];
    snprintf(expect, sizeof expect, "0 0 %d %d %d %d\n", QvSem[0], QvSem[1], QvSem[2], QvSem[3]);
    EXPECT_EQ(out, expect);
    EXPECT_EQ(SemValue(QvSem[0]), 0) << "the other process must not reset a held lock";
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(SemValue(QvSem[i]), 1);
    }
    ASSERT_EQ(QvDevSem_UnLock(QvSem[0]), 0);
    EXPECT_EQ(SemValue(QvSem[0]), 1);
}

TEST_F(FrameTest, LockHeldByADeadProcessIsReleased)
{
    DEVSDK_NEED_ISOLATION();
    ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    std::string r = devsdktest::InChild([] {
        return QvDevSem_Lock(QvSem[2]) == 0 ? std::string() : std::string("lock failed");
    });
    EXPECT_EQ(r, "");
    EXPECT_EQ(SemValue(QvSem[2]), 1);
    EXPECT_EQ(QvDevSem_Lock(-1), -1);
    EXPECT_EQ(QvDevSem_UnLock(-1), -1);
}

TEST_F(FrameTest, SemaphoreFailureStopsInitAndLeavesLaterSetsUnset)
{
    DEVSDK_NEED_ISOLATION();
    // Allow one semaphore set in this IPC namespace.
    FILE *f = fopen("/proc/sys/kernel/sem", "w");
    if (f == nullptr) {
        GTEST_SKIP() << "cannot limit semaphore sets here";
    }
    fputs("250 32000 32 1\n", f);
    if (fclose(f) != 0) {
        GTEST_SKIP() << "cannot limit semaphore sets here";
    }
    StdoutCapture cap;
    EXPECT_EQ(QvDeviceSDK_Init(0x4004), -1);
    cap.Take();
    EXPECT_GE(QvSem[0], 0);
    EXPECT_EQ(QvSem[1], -1);
    EXPECT_EQ(QvSem[2], -1);
    EXPECT_EQ(QvSem[3], -1);
    // Unguarded device-record reads still work.
    qvboard_devinfo info = SampleInfo(0x4004);
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    EXPECT_NE(Qv_DeviceSDK_GetSoftWareVer(), nullptr);
}

TEST_F(FrameTest, DriverVersionFileIsNeverSeenHalfWritten)
{
    DEVSDK_NEED_ISOLATION();
    ASSERT_EQ(QvDeviceSDK_Init(0), 0);
    // A second daemon's start that cannot finish its write (full /tmp) leaves the text whole.
    std::string r = devsdktest::InChild([] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {4, 4};
        setrlimit(RLIMIT_FSIZE, &rl);
        StdoutCapture cap;
        return QvDeviceSDK_Init(0) == -1 ? std::string() : std::string("Init did not fail");
    });
    EXPECT_EQ(r, "");
    EXPECT_EQ(Slurp("/tmp/drv_ver"), "SigmaStar_SC30KQ_3.0.310111115");
    EXPECT_EQ(devsdktest::Shell("ls -A /tmp | grep -c '^drv_ver.'"), "0\n") << "no temporary file is left behind";
}

TEST_F(FrameTest, UnwritableDriverVersionFileFailsAfterSemaphores)
{
    DEVSDK_NEED_ISOLATION();
    unlink("/tmp/drv_ver");
    ASSERT_EQ(mkdir("/tmp/drv_ver", 0755), 0);
    StdoutCapture cap;
    EXPECT_EQ(QvDeviceSDK_Init(0x301A), -1);
    std::string out = cap.Take();
    rmdir("/tmp/drv_ver");
    EXPECT_NE(out.find("open /tmp/drv_ver err"), std::string::npos) << out;
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(QvSem[i], 0);
    }
    EXPECT_EQ(QvDeviceSDK_Release(), 0);
}

// ---- flash type and device record ----------------------------------------------------------

TEST_F(FrameTest, FlashTypeFromCommandLineDecidesWhetherTheRecordIsRead)
{
    qvboard_devinfo info = SampleInfo(0x4004);
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    struct Case {
        int32_t type_before;
        const char *cmdline;  // nullptr: no command line file
        int32_t type_after;
        bool read;
        const char *log;
    } cases[] = {
        {-1, "console=ttyS0 mtdparts=nand0:1m(BOOT),-(UBI)\n", 0, true, nullptr},
        {-1, "console=ttyS0 blkdevparts=mmcblk0:1m(BOOT)\n", 2, false, nullptr},
        {2, "console=ttyS0 mtdparts=nand0:1m(BOOT)\n", 2, false, nullptr},
        {-1, "console=ttyS0 root=/dev/sda1\n", -1, false, "can't support this flash type"},
        {-1, "", -1, false, "/proc/cmdline fgets err"},
        {-1, nullptr, -1, false, "/proc/cmdline open err"},
        {0, nullptr, 0, true, nullptr},  // known type: the command line is not consulted
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmdline ? c.cmdline : "(none)");
        char path[4096];
        qvboard_path("proc/cmdline", path, sizeof path);
        if (c.cmdline) {
            ASSERT_EQ(qvboard_write_text("proc/cmdline", c.cmdline), 0);
        } else {
            unlink(path);
        }
        _g_lowlevel_flashType = c.type_before;
        StdoutCapture cap;
        unsigned char *block = Qv_DeviceSDK_GetSoftWareVer();
        std::string out = cap.Take();
        EXPECT_EQ(_g_lowlevel_flashType, c.type_after);
        EXPECT_EQ(block != nullptr, c.read);
        if (c.log) {
            EXPECT_NE(out.find(c.log), std::string::npos) << out;
        }
    }
}

TEST_F(FrameTest, DeviceBlockCarriesTheRecordAndIsReadAfreshEachCall)
{
    qvboard_devinfo info = SampleInfo(0x4004);
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    unsigned char *b = Qv_DeviceSDK_GetSoftWareVer();
    ASSERT_NE(b, nullptr);
    const uint8_t mac[6] = {0x00, 0x1c, 0x27, 0xab, 0xcd, 0xef};
    EXPECT_EQ(memcmp(b + QV_HWINFO_OFF_MAC, mac, 6), 0);
    EXPECT_EQ(memcmp(b + QV_HWINFO_OFF_SERIAL, info.serial, 8), 0);
    EXPECT_EQ(b[QV_HWINFO_OFF_BATCH], 1);
    EXPECT_EQ(b[QV_HWINFO_OFF_BATCH + 8], 9);
    EXPECT_EQ(memcmp(b + QV_HWINFO_OFF_OEM, "OEMTEST", 7), 0);
    EXPECT_EQ(Le32(b + QV_HWINFO_OFF_HWVER), 0x01020304u);
    EXPECT_EQ(Le32(b + QV_HWINFO_OFF_BOARD), 0x4004u);
    EXPECT_EQ(Le32(b + QV_HWINFO_OFF_CHECK), 0xCAFEBABEu);
    EXPECT_EQ(Le32(b + QV_HWINFO_OFF_VERSIONS), 1u);
    EXPECT_EQ(Le32(b + QV_HWINFO_OFF_VERSIONS + 60), 0xFFFFFFFFu);

    // Bytes beyond the block stay in the record only.
    std::string raw = BoardFile("devinfo.bin");
    ASSERT_EQ(raw.size(), 768u);
    raw[300] = 0x5A;
    raw[52] = 0x08;  // board 0x4008
    ASSERT_EQ(qvboard_devinfo_write_raw(raw.data(), raw.size()), 0);
    unsigned char *b2 = Qv_DeviceSDK_GetSoftWareVer();
    EXPECT_EQ(b2, b) << "one static block, rewritten in place";
    EXPECT_EQ(Le32(b2 + QV_HWINFO_OFF_BOARD), 0x4008u);
    unsigned char *rec = Qv_DeviceSDK_GetQvHwInfoNew();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[300], 0x5A);
}

TEST_F(FrameTest, ShortOrMissingSourceGivesNullAndKeepsTheLastBlock)
{
    qvboard_devinfo info = SampleInfo(0x4004);
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    unsigned char *b = Qv_DeviceSDK_GetSoftWareVer();
    ASSERT_NE(b, nullptr);
    unsigned char before[256];
    memcpy(before, b, 256);

    std::string raw = BoardFile("devinfo.bin");
    raw.assign(700, '\x77');
    ASSERT_EQ(qvboard_devinfo_write_raw(raw.data(), raw.size()), 0);
    {
        StdoutCapture cap;
        EXPECT_EQ(Qv_DeviceSDK_GetSoftWareVer(), nullptr);
        std::string out = cap.Take();
        EXPECT_NE(out.find("QV_GetHwInfoNew_Flash size err\n"), std::string::npos) << out;
        EXPECT_NE(out.find("QV_DeviceSDK_Nand_Read Error!!"), std::string::npos) << out;
    }
    EXPECT_EQ(memcmp(before, b, 256), 0);

    // A source that delivers fewer bytes than asked (scripted) fails the same way.
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    ASSERT_EQ(qvboard_fault_set("devinfo:short", 767, 1), 0);
    EXPECT_EQ(Qv_DeviceSDK_GetSoftWareVer(), nullptr);
    EXPECT_NE(Qv_DeviceSDK_GetSoftWareVer(), nullptr) << "the fault was for one read";

    char path[4096];
    unlink(qvboard_path("devinfo.bin", path, sizeof path));
    StdoutCapture cap;
    EXPECT_EQ(Qv_DeviceSDK_GetSoftWareVer(), nullptr);
    EXPECT_NE(cap.Take().find("open /dev/qv_devinfo err"), std::string::npos);
    EXPECT_EQ(memcmp(before, b, 256), 0);
}

TEST_F(FrameTest, FlashReadRequestRefusesNullAndNonNand)
{
    unsigned char buf[768];
    QvHwInfoReadReq req = {0, 0, 768, 0, reinterpret_cast<uintptr_t>(buf)};
    EXPECT_EQ(QV_GetHwInfoNew_Flash(nullptr), -1);
    _g_lowlevel_flashType = QV_FLASH_TYPE_EMMC;
    EXPECT_EQ(QV_GetHwInfoNew_Flash(&req), -1);
    _g_lowlevel_flashType = QV_FLASH_TYPE_NAND;
    qvboard_devinfo info = SampleInfo(0x301A);
    ASSERT_EQ(qvboard_devinfo_write(&info), 0);
    EXPECT_EQ(QV_GetHwInfoNew_Flash(&req), 0);
    EXPECT_EQ(Le32(buf + 52), 0x301Au);
}

// ---- temperature, registers, command runner -------------------------------------------------

TEST_F(FrameTest, ChipTemperatureComesFromTheSystemDriver)
{
    ASSERT_EQ(qvboard_write_int("msys/temperature", 57), 0);
    EXPECT_EQ(Qv_DeviceSDK_GetCpuTemperature(), 57);
    ASSERT_EQ(qvboard_write_int("msys/temperature", -12), 0);
    EXPECT_EQ(Qv_DeviceSDK_GetCpuTemperature(), -12);

    ASSERT_EQ(qvboard_fault_set("ioctl:msys:5378", 22, 1), 0);
    {
        StdoutCapture cap;
        EXPECT_EQ(Qv_DeviceSDK_GetCpuTemperature(), -1);
        EXPECT_EQ(cap.Take(), "ioctl fail!\n");
    }
    ASSERT_EQ(qvboard_fault_set("open:msys", 2, 1), 0);
    StdoutCapture cap;
    EXPECT_EQ(Qv_DeviceSDK_GetCpuTemperature(), -1);
    EXPECT_EQ(cap.Take(), "open /dev/msys error!!\n");
}

TEST_F(FrameTest, RegisterWriteThenReadEndsEachAccess)
{
    const uint32_t addrs[] = {0x1F203C00, 0x1F207FFC, 0x00000004};
    for (uint32_t a : addrs) {
        EXPECT_EQ(application_layer_write_reg(a, a ^ 0xA5A5A5A5u), 0);
        EXPECT_EQ(mem_fd, -1);
        EXPECT_EQ(virt_addr, nullptr);
        EXPECT_EQ(application_layer_read_reg(a), a ^ 0xA5A5A5A5u) << std::hex << a;
        EXPECT_EQ(mem_fd, -1);
    }
}

TEST_F(FrameTest, UnmappableRegisterGivesZeroAndLeavesDevMemOpen)
{
    StdoutCapture cap;
    EXPECT_EQ(application_layer_read_reg(0x7FFFF000u), 0u);
    EXPECT_GE(mem_fd, 0);
    EXPECT_EQ(application_layer_write_reg(0x7FFFF000u, 1), 0);
    std::string out = cap.Take();
    EXPECT_NE(out.find("memmap():mmap @ 0x7ffff000 error!"), std::string::npos) << out;
    // The open descriptor is reused by the next access, which then ends it.
    EXPECT_EQ(application_layer_write_reg(0x1000, 7), 0);
    EXPECT_EQ(mem_fd, -1);
}

TEST_F(FrameTest, CommandRunnerReturnsRawWaitStatus)
{
    struct Case {
        const char *cmd;
        int status;
    } cases[] = {
        {"exit 3", 768},
        {"true", 0},
        {"exit 0", 0},
        {"kill -9 $$", 9},
        {"/nonexistent/program", 127 << 8},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(qvsystembyvf(c.cmd), c.status) << c.cmd;
    }
    EXPECT_EQ(qvsystembyvf(nullptr), 1);
}

TEST_F(FrameTest, CommandsFindTheBoardStubsFirstOnPath)
{
    ASSERT_EQ(qvsystembyvf("reboot now"), 0);
    EXPECT_NE(BoardFile("commands.log").find("reboot now"), std::string::npos);
    const char *argv[] = {"reboot", "-f", nullptr};
    EXPECT_EQ(qvio_run_argv(argv), 0);
    EXPECT_NE(BoardFile("commands.log").find("reboot -f"), std::string::npos);
}

TEST_F(FrameTest, RebootRunsTheCommandAndNeverReturns)
{
    char out_path[] = "/tmp/qvreboot.XXXXXX";
    int ofd = mkstemp(out_path);
    ASSERT_GE(ofd, 0);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(ofd, 1);
        QV_DeviceSDK_Sys_Reboot();
        _exit(0);  // not reached
    }
    // Wait (bounded) for the stub to record the call.
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = BoardFile("commands.log").find("reboot") != std::string::npos;
        if (!seen) {
            usleep(10000);
        }
    }
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "still sleeping after the command";
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    EXPECT_TRUE(seen);
    std::string out = Slurp(out_path);
    unlink(out_path);
    close(ofd);
    EXPECT_NE(out.find("<\033[7mWARN\033[0m>:\033[4msystem will reboot...\n\033[0m"), std::string::npos) << out;
}

// ---- watchdog ------------------------------------------------------------------------------

TEST_F(FrameTest, WatchdogTimeoutRangeFeedAndRelease)
{
    EXPECT_EQ(QV_DeviceSDK_Watchdog_SetTimeOut(60), -1) << "not open";
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Feed(), -1);
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Release(), -1);
    {
        StdoutCapture cap;
        ASSERT_EQ(QV_DeviceSDK_Watchdog_init(), 0);
        ASSERT_EQ(QV_DeviceSDK_Watchdog_init(), 0) << "already open";
        std::regex line("WatchdogFd:[0-9]+\nWatchdogFd:[0-9]+\n");
        std::string out = cap.Take();
        EXPECT_TRUE(std::regex_match(out, line)) << out;
    }
    struct Case {
        int secs;
        int rc;
    } cases[] = {{0, -1}, {181, -1}, {-5, -1}, {180, 0}, {1, 0}, {61, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(QV_DeviceSDK_Watchdog_SetTimeOut(c.secs), c.rc) << c.secs;
    }
    std::string log = BoardFile("watchdog.log");
    EXPECT_NE(log.find("timeout 180\n"), std::string::npos);
    EXPECT_EQ(log.find("timeout 181"), std::string::npos);
    EXPECT_EQ(log.find("timeout 0"), std::string::npos);
    int64_t dummy;
    ASSERT_EQ(qvboard_read_int("watchdog", &dummy), 0);
    EXPECT_NE(BoardFile("watchdog").find(" 61 "), std::string::npos) << BoardFile("watchdog");

    EXPECT_EQ(QV_DeviceSDK_Watchdog_Feed(), 0);
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Feed(), 0);
    ASSERT_EQ(qvboard_fault_set("ioctl:watchdog", 5, 1), 0);
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Feed(), -1) << "driver refusal";
    EXPECT_EQ(devsdktest::CountOf(BoardFile("watchdog.log"), " feed\n"), 2);

    EXPECT_EQ(QV_DeviceSDK_Watchdog_Release(), 0);
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Release(), -1);
    EXPECT_EQ(QV_DeviceSDK_Watchdog_Feed(), -1);
}

TEST_F(FrameTest, WatchdogOpenFailureIsReported)
{
    ASSERT_EQ(qvboard_fault_set("open:watchdog", 16, 1), 0);
    StdoutCapture cap;
    EXPECT_EQ(QV_DeviceSDK_Watchdog_init(), -1);
    EXPECT_EQ(cap.Take(), "WatchdogFd:-1\n");
}

// ---- diagnostics and static blocks -----------------------------------------------------------

TEST_F(FrameTest, DiagnosticLineFormat)
{
    char path[4096];
    unlink(qvboard_path("proc/cmdline", path, sizeof path));
    StdoutCapture cap;
    EXPECT_EQ(_get_board_lewLevel_Flash_type(), -1);
    std::string out = cap.Take();
    std::regex frame(
        "\x1b\\[4m\"DEVICESDK\"->\\{FILE:QvDeviceSDK_init\\.cpp FUNC:_get_board_lewLevel_Flash_type LINE:[0-9]+\\} "
        "<\x1b\\[7mERR\x1b\\[0m>:\x1b\\[4m/proc/cmdline open err\n\x1b\\[0m");
    EXPECT_TRUE(std::regex_match(out, frame)) << out;
}

TEST_F(FrameTest, PartitionStatusBlockIsStaticAndZero)
{
    unsigned char *p = static_cast<unsigned char *>(QV_DeviceSDK_Partition_Mount_Status_Get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, QV_DeviceSDK_Partition_Mount_Status_Get());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p[i], 0);
    }
}

TEST(SharedLibraryTest, ExportsTheInterfaceWithLoadValuesAndHidesInternals)
{
    const char *so = devsdktest::SharedLibrary();
    ASSERT_NE(so, nullptr);
    void *h = dlopen(so, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto *ver = static_cast<int32_t *>(dlsym(h, "QvDeviceSDK_VerUsed"));
    auto *sem = static_cast<int32_t *>(dlsym(h, "QvSem"));
    auto *flash = static_cast<int32_t *>(dlsym(h, "_g_lowlevel_flashType"));
    auto *memfd = static_cast<int32_t *>(dlsym(h, "mem_fd"));
    auto *virt = static_cast<void **>(dlsym(h, "virt_addr"));
    ASSERT_TRUE(ver && sem && flash && memfd && virt);
    EXPECT_EQ(*ver, -1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sem[i], -1);
    }
    EXPECT_EQ(*flash, 0);
    EXPECT_EQ(*memfd, -1);
    EXPECT_EQ(*virt, nullptr);
    for (const char *name : {"QvDeviceSDK_Init", "QvDeviceSDK_Release", "Qv_DeviceSDK_GetSoftWareVer",
                             "QV_GetHwInfoNew_Flash", "Qv_DeviceSDK_GetCpuTemperature", "QV_DeviceSDK_Sys_Reboot",
                             "application_layer_read_reg", "application_layer_write_reg", "qvsystembyvf",
                             "QvDevUtilSem_Init", "QvDevSem_Lock", "QvDevSem_UnLock", "QV_DeviceSDK_Watchdog_init",
                             "QV_DeviceSDK_Watchdog_SetTimeOut", "QV_DeviceSDK_Watchdog_Feed",
                             "QV_DeviceSDK_Watchdog_Release", "QV_DeviceSDK_Partition_Mount_Status_Get",
                             "QV_DeviceSDK_GPIO_Init", "QV_DeviceSDK_GPIO_GetIn", "_g_gpio_info_node_list",
                             "QV_DeviceSDK_LED_Init", "QV_DeviceSDK_SetLed", "QV_DeviceSDK_GetLed",
                             "QV_DeviceSDK_LED_Release", "set_ble_reset_pin_value", "__get_hard_gpioId"}) {
        EXPECT_NE(dlsym(h, name), nullptr) << name;
    }
    for (const char *name : {"qvio_open", "qvdev_log", "qvboard_node_open", "qvdev_board_find",
                             "_global_gpio_getIn_status", "find_GpioInfo_LinkList", "memmap"}) {
        EXPECT_EQ(dlsym(h, name), nullptr) << name << " should stay inside the library";
    }
    dlclose(h);
}

// ---- board table ---------------------------------------------------------------------------

TEST(BoardTableTest, FortySixCodesInOrderAndFamilyListsAgree)
{
    std::set<uint32_t> codes;
    uint32_t prev = 0;
    for (size_t i = 0; i < QVDEV_BOARD_COUNT; ++i) {
        const qvdev_board *b = qvdev_board_at(i);
        ASSERT_NE(b, nullptr);
        EXPECT_GT(b->code, prev);
        prev = b->code;
        codes.insert(b->code);
        EXPECT_EQ(qvdev_board_find(b->code), b);
    }
    EXPECT_EQ(codes.size(), 46u);
    EXPECT_EQ(qvdev_board_at(46), nullptr);

    // Each family's own list of codes, written down independently of the table.
    auto with = [&](int (*fn)(uint32_t)) {
        std::set<uint32_t> s;
        for (uint32_t c : codes) {
            if (fn(c)) {
                s.insert(c);
            }
        }
        return s;
    };
    EXPECT_EQ(with(qvdev_board_has_motor), (std::set<uint32_t>{0x309A, 0x321A, 0x4002, 0x4006, 0x4042, 0x4043,
                                                                0x40C3, 0x4143, 0x42C3, 0x4343, 0x43C3, 0x4403}));
    EXPECT_EQ(with(qvdev_board_has_pantilt), (std::set<uint32_t>{0x3012, 0x301F, 0x3052, 0x305A, 0x305F, 0x309A,
                                                                  0x31DA, 0x4103, 0x4143, 0x41C3, 0x4383, 0x43C3}));
    auto two = [](uint32_t c) { return qvdev_board_wired_ifaces(c) == 2 ? 1 : 0; };
    EXPECT_EQ(with(two), (std::set<uint32_t>{0x4083, 0x40C3, 0x4203, 0x4283, 0x42C3, 0x4303, 0x4343, 0x4403}));
    auto layout_of = [&](int (*fn)(uint32_t), int n) {
        std::set<uint32_t> s;
        for (uint32_t c : codes) {
            if (fn(c) == n) {
                s.insert(c);
            }
        }
        return s;
    };
    EXPECT_EQ(layout_of(qvdev_board_gpio_layout, 10),
              (std::set<uint32_t>{0x4083, 0x40C3, 0x4203, 0x4283, 0x42C3, 0x4303, 0x4343, 0x4403}));
    EXPECT_EQ(layout_of(qvdev_board_gpio_layout, 0),
              (std::set<uint32_t>{0x3012, 0x3013, 0x301F, 0x3052, 0x305F}));
    EXPECT_EQ(layout_of(qvdev_board_led_layout, 3), (std::set<uint32_t>{0x3020, 0x3060, 0x30A0}));
    EXPECT_EQ(layout_of(qvdev_board_tty_layout, 1),
              (std::set<uint32_t>{0x301A, 0x301E, 0x3060, 0x30DA, 0x311A, 0x319A, 0x321A, 0x5001}));
    EXPECT_EQ(layout_of(qvdev_board_tty_layout, 5),
              (std::set<uint32_t>{0x4004, 0x4044, 0x4103, 0x4143, 0x41C3, 0x4383, 0x43C3}));

    EXPECT_STREQ(qvdev_board_main_iface(0x3013), "usb0");
    EXPECT_STREQ(qvdev_board_main_iface(0x4004), "eth0");
    EXPECT_STREQ(qvdev_board_main_iface(0x1234), "eth0");
    EXPECT_EQ(qvdev_board_find(0x1234), nullptr);
    EXPECT_EQ(qvdev_board_wired_ifaces(0x1234), 1);
    EXPECT_EQ(qvdev_board_gpio_layout(0x1234), 0);
}
