/* Pan-tilt head: describes the head to the driver once, then forwards move, keep, keep-time
 * and reset requests. Stepping, limits and saved positions belong to the driver. */
#include "QvDeviceSDK_PanTilt.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>

/* The driver reads these records with fixed 32-bit layouts. */
static_assert(sizeof(PanTiltMoveInfo) == 12, "move record is 12 bytes");
static_assert(sizeof(PT_keepTimeMs) == 8, "keep-time record is 8 bytes");
static_assert(sizeof(PT_DRVPTIOINFO_St) == 148, "pin record of a head is 148 bytes");
static_assert(offsetof(PT_DRVPTIOINFO_St, ud_dir_gpio) == 4, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, ud_dir_gpiomux) == 16, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, ud_step_gpio) == 32, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, ud_step_gpiomux) == 44, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, lr_dir_gpio) == 60, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, lr_dir_gpiomux) == 72, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, lr_step_gpio) == 88, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, lr_step_gpiomux) == 100, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, powerpinmode) == 116, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, power_pin_gpio) == 120, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, powerPinGpioMuxRegCnt) == 128, "pin record layout");
static_assert(offsetof(PT_DRVPTIOINFO_St, power_pin_gpiomux) == 132, "pin record layout");
static_assert(sizeof(PT_STEPINFO_St) == 32, "travel record of a head is 32 bytes");
static_assert(offsetof(PT_STEPINFO_St, ud_phyTotolStep) == 24, "travel record layout");
static_assert(sizeof(PT_DRVIOINFO_St) == 364, "configuration record is 364 bytes");
static_assert(offsetof(PT_DRVIOINFO_St, PTSTEPINFO) == 4, "configuration layout");
static_assert(offsetof(PT_DRVIOINFO_St, PTSTEPINFO[1]) == 36, "configuration layout");
static_assert(offsetof(PT_DRVIOINFO_St, DRVPTIOINFO) == 68, "configuration layout");
static_assert(offsetof(PT_DRVIOINFO_St, DRVPTIOINFO[1]) == 216, "configuration layout");
static_assert(sizeof(QvPanTiltInfo) == 24, "head information is six words");

namespace {

constexpr uint32_t kAllDirs = PANTILT_DIR_UP | PANTILT_DIR_DOWN | PANTILT_UPDOWN_STOP | PANTILT_DIR_LEFT |
                              PANTILT_DIR_RIGHT | PANTILT_LEFTRIGHT_STOP;
constexpr uint32_t kDegreesPerStep = 15;
constexpr uint32_t kUdTravel = 530;
constexpr uint32_t kLrTravel = 180;

QvPanTiltInfo g_info;
int g_fd = -1;

void build_config(PT_DRVIOINFO_St *cfg)
{
    memset(cfg, 0, sizeof(*cfg));
    cfg->real_pt_cnt = 1;
    strncpy(cfg->PTSTEPINFO[0].dev_name, "PANTILT0", sizeof(cfg->PTSTEPINFO[0].dev_name) - 1);
    cfg->PTSTEPINFO[0].ud_phyTotolStep = kUdTravel;
    cfg->PTSTEPINFO[0].lr_phyTotolStep = kLrTravel;
    PT_DRVPTIOINFO_St *io = &cfg->DRVPTIOINFO[0];
    io->supportDir = kAllDirs;
    io->ud_dir_gpio = {0, 19};
    io->ud_step_gpio = {0, 18};
    io->lr_dir_gpio = {0, 22};
    io->lr_step_gpio = {0, 21};
    io->powerpinmode = PT_POWERPINMODE_ALONE;
    io->power_pin_gpio = {0, 17};
}

/* Common checks of every request: device open and head known. */
bool usable(int head)
{
    if (g_fd < 0) {
        QVDEV_ERR("not init");
        return false;
    }
    if (head < 0 || static_cast<uint32_t>(head) >= g_info.num) {
        QVDEV_ERR("pantilt_id err:%d\n", head);
        return false;
    }
    return true;
}

/* The driver's result: what it returned, or its negative error code. */
int driver_request(unsigned long request, void *arg)
{
    int rc = qvio_ioctl(g_fd, request, arg);
    if (rc < 0) {
        return errno > 0 ? -errno : -1;
    }
    return rc;
}

/* Boards whose head turns by a fixed step-to-degree ratio on keep requests. */
bool scales_keep_steps(int32_t board)
{
    switch (static_cast<uint32_t>(board)) {
    case 0x3012: case 0x3052: case 0x301F: case 0x305F:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

QvPanTiltInfo *QV_DeviceSDK_PanTilt_Init(uint32_t board_version)
{
    if (!qvdev_board_has_pantilt(board_version)) {
        g_info.num = 0;
        return &g_info;
    }
    g_info = {1, kAllDirs, kDegreesPerStep, kDegreesPerStep, kDegreesPerStep, kDegreesPerStep};
    if (g_fd < 0) {
        PT_DRVIOINFO_St cfg;
        build_config(&cfg);
        g_fd = qvio_open(QV_PANTILT_DEV, O_RDWR);
        if (g_fd < 0) {
            QVDEV_ERR("%s open err\n", QV_PANTILT_DEV);
            return nullptr;
        }
        if (qvio_ioctl(g_fd, QV_PANTILT_INITIO, &cfg) < 0) {
            QVDEV_ERR("%s QV_PANTILT_INITIO err\n", QV_PANTILT_DEV);
            qvio_close(g_fd);
            g_fd = -1;
            return nullptr;
        }
    }
    return &g_info;
}

int QV_DeviceSDK_PanTilt_Set(int head, int dir, int steps)
{
    if (!usable(head)) {
        return -1;
    }
    PanTiltMoveInfo mv = {static_cast<uint32_t>(head), static_cast<uint32_t>(dir), steps};
    return driver_request(QV_PANTILT_MOVE, &mv);
}

int QV_DeviceSDK_PanTilt_Keep(int head, int dir, int degrees)
{
    if (!usable(head)) {
        return -1;
    }
    int32_t steps = 0;
    if (scales_keep_steps(QvDeviceSDK_VerUsed)) {
        if (dir == PANTILT_DIR_UP || dir == PANTILT_DIR_DOWN) {
            steps = static_cast<int32_t>(static_cast<uint32_t>(degrees) * 3910u / 150u);
        } else if (dir == PANTILT_DIR_LEFT || dir == PANTILT_DIR_RIGHT) {
            steps = static_cast<int32_t>(static_cast<double>(degrees) * 18 * 9.5 / 73 / 9.5);
        }
    }
    PanTiltMoveInfo mv = {static_cast<uint32_t>(head), static_cast<uint32_t>(dir), steps};
    return driver_request(QV_PANTILT_KEEP, &mv);
}

int QV_DeviceSDK_PanTilt_SetKeepTimeout(int head, int ms)
{
    if (!usable(head)) {
        return -1;
    }
    PT_keepTimeMs kt = {static_cast<uint32_t>(head), static_cast<uint32_t>(ms)};
    if (qvio_ioctl(g_fd, QV_PANTILT_SETKEEPTIMEOUT, &kt) < 0) {
        QVDEV_ERR("QV_PANTILT_SETKEEPTIMEOUT err");
        return -1;
    }
    return 0;
}

int QV_DeviceSDK_PanTilt_Reset(int head)
{
    if (!usable(head)) {
        return -1;
    }
    uint32_t id = static_cast<uint32_t>(head);
    return driver_request(QV_PANTILT_RESET, &id);
}

void QV_DeviceSDK_PanTilt_DeInit(void)
{
    if (g_fd >= 0) {
        qvio_close(g_fd);
    }
    g_fd = -1;
}

} // extern "C"
