// LED family: per-board lamp table; lamps driven through GPIO lines, the PWM LED driver or an
// external fill light on a serial port.
#include "QvDeviceSDK_Led.h"

#include "QvDeviceSDK_Gpio.h"
#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_gpio.h"
#include "qvdev_hooks.h"
#include "qvdev_io.h"
#include "qvdev_led.h"
#include "qvdev_log.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

static_assert(offsetof(QVLedInfo, entry) == 4 && offsetof(QVLedInfo, state) == 164, "QVLedInfo layout");
static_assert(sizeof(QvLedState) == 52, "thirteen words of state per lamp");

namespace {

constexpr const char *kPwmPath = "/dev/Qvpwm_led";
constexpr unsigned long kPwmSetDuty = 0x4C01;
constexpr unsigned long kPwmBoard = 0x4C02;

struct PwmReq {
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(PwmReq) == 8, "PWM request is two words");

// kind/index/max_level/colours/mode
struct LedRow {
    uint32_t kind, index, max_level, colours, mode;
};
struct LedLayout {
    int count;
    LedRow rows[5];
};
const LedLayout kLayouts[] = {
    {2, {{2, 0, 100, 0, 1}, {1, 0, 1, 0, 0}}},
    {3, {{2, 0, 3, 0, 0}, {1, 0, 1, 0, 0}, {7, 0, 1, 0, 0}}},
    {2, {{2, 0, 3, 0, 0}, {1, 0, 1, 0, 0}}},
    {3, {{2, 0, 2, 0, 0}, {1, 0, 1, 0, 0}, {7, 0, 1, 0, 0}}},
    {5, {{2, 0, 100, 0, 1}, {3, 0, 1, 223, 0}, {3, 1, 1, 223, 0}, {1, 0, 1, 0, 0}, {4, 0, 1, 0, 0}}},
    {1, {{2, 0, 100, 0, 1}}},
    {2, {{2, 0, 100, 0, 1}, {2, 1, 100, 0, 1}}},
};

QVLedInfo *g_led = nullptr;
int g_pwm_fd = -1;
uint8_t g_extfill_addr = 0;  // slave address of the external fill light, learned on first contact

// Lines (minor 1, 2, 4) of a colour code; false for a code without a colour.
bool ColourLines(int code, int bits[3])
{
    static const struct {
        int code, m1, m2, m4;
    } kColours[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0},  {4, 0, 0, 1},
                    {8, 1, 1, 0}, {16, 1, 1, 1}, {64, 0, 1, 1}, {128, 1, 0, 1}};
    for (const auto &c : kColours) {
        if (c.code == code) {
            bits[0] = c.m1;
            bits[1] = c.m2;
            bits[2] = c.m4;
            return true;
        }
    }
    return false;
}

int FindEntry(int kind, int index)
{
    for (uint32_t i = 0; i < g_led->count && i < QV_LED_MAX_ENTRIES; ++i) {
        if (g_led->entry[i].kind == static_cast<uint32_t>(kind) && g_led->entry[i].index == static_cast<uint32_t>(index)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int PwmSet(uint32_t channel, uint32_t duty)
{
    if (g_pwm_fd < 0) {
        return -1;
    }
    PwmReq req = {channel, duty};
    return qvio_ioctl(g_pwm_fd, kPwmSetDuty, &req) < 0 ? -1 : 0;
}

int FillByLevelLines(const QvLedEntry &e, uint32_t value)
{
    int major = static_cast<int>(e.index);
    int32_t bv = QvDeviceSDK_VerUsed;
    if (bv == 0x301E || bv == 0x3020 || bv == 0x3060 || bv == 0x30A0) {
        if (value > 3) {
            return -1;
        }
        int rc = -1;
        if (value == 0) {
            for (uint32_t m = 0; m < e.max_level; ++m) {
                rc = set_supplement_light_level_by_gpio(major, static_cast<int>(m), 0);
            }
            return rc;
        }
        for (int m = 0; m < 3; ++m) {
            rc = set_supplement_light_level_by_gpio(major, m, m == static_cast<int>(value) - 1 ? 1 : 0);
        }
        return rc;
    }
    if (bv == 0x30DA) {
        int rc = -1;
        switch (value) {
        case 0:
            for (uint32_t m = 0; m < e.max_level; ++m) {
                rc = set_supplement_light_level_by_gpio(major, static_cast<int>(m), 0);
            }
            return rc;
        case 1:
            set_supplement_light_level_by_gpio(major, 0, 1);
            return set_supplement_light_level_by_gpio(major, 1, 0);
        case 2:
            set_supplement_light_level_by_gpio(major, 0, 1);
            return set_supplement_light_level_by_gpio(major, 1, 1);
        default:
            return -1;
        }
    }
    return supplement_light_level_enable_by_gpio(major, 0, value > 0 ? 1 : 0);
}

int SetFill(int i, uint32_t value)
{
    const QvLedEntry &e = g_led->entry[i];
    QvLedState &s = g_led->state[i];
    switch (s.mode) {
    case QV_LED_MODE_LEVEL_LINES:
        return FillByLevelLines(e, value);
    case QV_LED_MODE_PWM:
        return PwmSet(e.index, value);
    case QV_LED_MODE_PWM_TABLE:
        if (value >= sizeof(s.duty_table) / sizeof(s.duty_table[0])) {
            return -1;
        }
        return PwmSet(e.index, s.duty_table[value]);
    default:
        return -1;
    }
}

int SetColour(int i, uint32_t value, uint32_t colour)
{
    const QvLedEntry &e = g_led->entry[i];
    if (value > 0 && (colour & e.colours) == 0) {
        return -1;
    }
    if (g_led->state[i].mode != QV_LED_MODE_LEVEL_LINES) {
        return -1;
    }
    if (QvDeviceSDK_VerUsed == 0x4004 || QvDeviceSDK_VerUsed == 0x4044) {
        return mstar_u1T_series_colorLed(static_cast<int>(e.index), static_cast<int>(value), static_cast<int>(colour));
    }
    int bits[3];
    if (!ColourLines(value > 0 ? static_cast<int>(colour) : 0, bits)) {
        return -1;
    }
    int led = static_cast<int>(e.index);
    int rc = set_color_led_by_gpio(led, 1, bits[0]);
    rc |= set_color_led_by_gpio(led, 2, bits[1]);
    rc |= set_color_led_by_gpio(led, 4, bits[2]);
    return rc;
}

int QvSetLed(int i, uint32_t value, uint32_t extra)
{
    const QvLedEntry &e = g_led->entry[i];
    int on = value != 0;
    switch (e.kind) {
    case QV_LED_KIND_SYSSTATUS: return set_sysstatusLed(on);
    case QV_LED_KIND_FILL: return SetFill(i, value);
    case QV_LED_KIND_COLOR: return SetColour(i, value, extra);
    case QV_LED_KIND_4GSTATUS: return set_4gstatusLed(on);
    case QV_LED_KIND_NETSTATUS: return set_wireNetstatusLed(on);
    case QV_LED_KIND_INFRARED: return set_infraredLed(on);
    case QV_LED_KIND_FLASH: return set_flashled(static_cast<int>(value));
    case QV_LED_KIND_EXTFILL:
        if (g_led->state[i].mode != QV_LED_MODE_EXTFILL) {
            return -1;
        }
        return set_extttyfill_SetLedlevel(static_cast<int>(e.index), static_cast<int>(value));
    default: return -1;
    }
}

uint8_t Sum(const uint8_t *b)
{
    unsigned s = 0;
    for (int i = 0; i < 6; ++i) {
        s += b[i];
    }
    return static_cast<uint8_t>(s);
}

// One byte from the slave, waiting at most twice 100 ms.
int RecvByte(int fd, uint8_t *byte)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // poll, not select: a descriptor above FD_SETSIZE would overrun an fd_set.
        struct pollfd pfd = {fd, POLLIN, 0};
        int rc = poll(&pfd, 1, 100);
        if (rc < 0) {
            QVDEV_ERR("select err");
            return -1;
        }
        if (rc == 0) {
            continue;
        }
        if (read(fd, byte, 1) != 1) {
            QVDEV_ERR("recv err");
            return -1;
        }
        return 0;
    }
    return -1;
}

// Reads a byte with up to `tries` single-byte reads.
int RecvTries(int fd, uint8_t *byte, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (RecvByte(fd, byte) == 0) {
            return 0;
        }
    }
    return -1;
}

int PortFd(int port)
{
    int fd = qvdev_tty_extfill_fd ? qvdev_tty_extfill_fd(port) : -1;
    if (fd < 0) {
        QVDEV_ERR("_get_extfill_ttyFd err");
    }
    return fd;
}

// One request/reply stage with up to four attempts; messages: send, receive, mismatch.
struct Stage {
    uint8_t cmd;
    uint8_t param;
    bool learn_addr;        // take the slave's address from the reply
    unsigned long pre_wait; // microseconds before each send
    const char *send_msg;
    const char *recv_msg;
    const char *retry_msg;
};

int RunStage(int fd, uint8_t *addr, const Stage &st, uint8_t rsp[8])
{
    const char *last = st.send_msg;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (st.pre_wait) {
            qvio_usleep(st.pre_wait);
        }
        if (qvdev_extfill_send_fd(fd, st.cmd, *addr, st.param) != 0) {
            last = st.send_msg;
            continue;
        }
        if (qvdev_extfill_recv_fd(fd, rsp) != 0) {
            last = st.recv_msg;
            continue;
        }
        if (rsp[1] != st.cmd || (!st.learn_addr && rsp[2] != *addr)) {
            last = st.retry_msg;
            continue;
        }
        if (st.learn_addr) {
            *addr = rsp[2];
        }
        return 0;
    }
    QVDEV_ERR("%s", last);
    return -1;
}

// A send-only stage with up to four attempts.
int SendStage(int fd, uint8_t addr, uint8_t cmd, uint8_t param, const char *msg)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        qvio_usleep(50000);
        if (qvdev_extfill_send_fd(fd, cmd, addr, param) == 0) {
            return 0;
        }
    }
    QVDEV_ERR("%s", msg);
    return -1;
}

}  // namespace

extern "C" {

int qvdev_led_pwm_fd(void)
{
    return g_pwm_fd;
}

QVLedInfo *QV_DeviceSDK_LED_Init(uint32_t board_version)
{
    QV_DeviceSDK_GPIO_Init(board_version);
    if (g_led == nullptr) {
        g_led = static_cast<QVLedInfo *>(calloc(1, sizeof(QVLedInfo)));
        if (g_led == nullptr) {
            QVDEV_ERR("malloc err");
            return nullptr;
        }
        printf("BoardVersion : 0x%x\n", board_version);
        fflush(stdout);
        int layout = qvdev_board_led_layout(board_version);
        if (layout == 0) {
            free(g_led);
            g_led = nullptr;
            return nullptr;
        }
        const LedLayout &l = kLayouts[layout - 1];
        g_led->count = static_cast<uint32_t>(l.count);
        for (int i = 0; i < l.count; ++i) {
            g_led->entry[i].kind = l.rows[i].kind;
            g_led->entry[i].index = l.rows[i].index;
            g_led->entry[i].max_level = l.rows[i].max_level;
            g_led->entry[i].colours = l.rows[i].colours;
            g_led->state[i].mode = l.rows[i].mode;
        }
    }
    bool pwm_fill = false;
    for (uint32_t i = 0; i < g_led->count && i < QV_LED_MAX_ENTRIES; ++i) {
        if (g_led->entry[i].kind == QV_LED_KIND_FILL &&
            (g_led->state[i].mode == QV_LED_MODE_PWM || g_led->state[i].mode == QV_LED_MODE_PWM_TABLE)) {
            pwm_fill = true;
        }
    }
    if (pwm_fill && g_pwm_fd < 0) {
        g_pwm_fd = qvio_open(kPwmPath, O_RDWR);
        if (g_pwm_fd < 0) {
            QVDEV_ERR("open %s err\n", kPwmPath);
            free(g_led);
            g_led = nullptr;
            return nullptr;
        }
    }
    if (g_pwm_fd >= 0) {
        PwmReq req = {0, board_version};
        qvio_ioctl(g_pwm_fd, kPwmBoard, &req);
    }
    return g_led;
}

int QV_DeviceSDK_SetLed(int kind, int index, int value, int extra)
{
    if (g_led == nullptr) {
        QVDEV_ERR("QVLedInfo not init");
        return -1;
    }
    int i = FindEntry(kind, index);
    if (i < 0) {
        QVDEV_ERR("get ledinfo failed");
        return -1;
    }
    if (static_cast<uint32_t>(value) > g_led->entry[i].max_level) {
        return -1;
    }
    if (QvSetLed(i, static_cast<uint32_t>(value), static_cast<uint32_t>(extra)) != 0) {
        return -1;
    }
    g_led->state[i].value = static_cast<uint32_t>(value);
    g_led->state[i].extra = static_cast<uint32_t>(extra);
    return 0;
}

int QV_DeviceSDK_GetLed(int kind, int index, int *value, int *extra)
{
    if (g_led == nullptr || value == nullptr) {
        return -1;
    }
    if (kind == QV_LED_KIND_EXTFILL) {
        int fd = PortFd(index);
        return fd < 0 ? -1 : qvdev_extfill_get_level_fd(fd, &g_extfill_addr, value);
    }
    int i = FindEntry(kind, index);
    if (i < 0 || extra == nullptr) {
        return -1;
    }
    *value = static_cast<int>(g_led->state[i].value);
    *extra = static_cast<int>(g_led->state[i].extra);
    return 0;
}

void QV_DeviceSDK_LED_Release(void)
{
    if (g_pwm_fd >= 0) {
        qvio_close(g_pwm_fd);
        g_pwm_fd = -1;
    }
    free(g_led);
    g_led = nullptr;
}

int mstar_u1T_series_colorLed(int led, int value, int colour)
{
    QV_DeviceSDK_GPIO_Init(static_cast<uint32_t>(QvDeviceSDK_VerUsed));
    int r1 = QV_DeviceSDK_Get_TwinsDevRoles(0);
    int r2 = QV_DeviceSDK_Get_TwinsDevRoles(1);
    printf("bit_val1: %d bit_val2: %d\n", r1, r2);
    fflush(stdout);
    int bits[3];
    if (!ColourLines(value > 0 ? colour : 0, bits)) {
        return -1;
    }
    static const int kMinor[3] = {1, 2, 4};
    if ((r1 == 1 && r2 == 0) || (r1 == 0 && r2 == 1) || (r1 == 0 && r2 == 0)) {
        int rc = 0;
        for (int k = 0; k < 3; ++k) {
            rc |= set_color_led_by_gpio(led, kMinor[k], bits[k]);
        }
        return rc;
    }
    if (r1 == 1 && r2 == 1) {
        // Twin mode: the lamp shown is led + 2; led itself stays dark.
        int rc = 0;
        for (int k = 0; k < 3; ++k) {
            rc |= set_color_led_by_gpio(led, kMinor[k], 0);
            rc |= set_color_led_by_gpio(led + 2, kMinor[k], bits[k]);
        }
        return rc;
    }
    QVDEV_ERR("not support");
    return -1;
}

int qvdev_extfill_send_fd(int fd, uint8_t cmd, uint8_t addr, uint8_t param)
{
    uint8_t frame[8] = {0xAA, cmd, addr, param, 0, 0, 0, 0x55};
    frame[6] = Sum(frame);
    return write(fd, frame, sizeof frame) < 0 ? -1 : 0;
}

int qvdev_extfill_recv_fd(int fd, uint8_t rsp[8])
{
    uint8_t b = 0;
    bool started = false;
    for (int i = 0; i < 8 && !started; ++i) {
        started = RecvByte(fd, &b) == 0 && b == 0xBB;
    }
    if (!started) {
        return -1;
    }
    rsp[0] = 0xBB;
    if (RecvTries(fd, &rsp[1], 3) != 0 || rsp[1] > 0xCA) {
        return -1;
    }
    for (int k = 2; k <= 5; ++k) {
        if (RecvTries(fd, &rsp[k], 3) != 0) {
            return -1;
        }
    }
    if (RecvTries(fd, &rsp[6], 3) != 0 || rsp[6] != Sum(rsp)) {
        return -1;
    }
    if (RecvTries(fd, &rsp[7], 3) != 0 || rsp[7] != 0x66) {
        return -1;
    }
    return 0;
}

int qvdev_extfill_set_level_fd(int fd, uint8_t *addr, int level)
{
    uint8_t rsp[8];
    const Stage get_addr = {0xAA, 0, true, 0, "_QV_EXTFILL_MASTER_CMD_getAddr send err", "get slaveraddr failed!",
                            "get slaveraddr retry failed!"};
    if (RunStage(fd, addr, get_addr, rsp) != 0) {
        return -1;
    }
    const Stage light_ctl = {0xCA, 0, false, 50000, "_QV_EXTFILL_MASTER_CMD_setLightCtl send failed!",
                             "get lightctl status failed!", "get lightctl status retry failed!"};
    if (RunStage(fd, addr, light_ctl, rsp) != 0) {
        return -1;
    }
    if (level > 0) {
        if (SendStage(fd, *addr, 0xC5, 0xFF, "_QV_EXTFILL_MASTER_CMD_setWorkSta send failed!") != 0 ||
            SendStage(fd, *addr, 0xC2, static_cast<uint8_t>(level), "set ledlevel failed!") != 0) {
            return -1;
        }
    } else if (SendStage(fd, *addr, 0xC5, 0x00, "_QV_EXTFILL_MASTER_CMD_setWorkSta send failed!") != 0) {
        return -1;
    }
    qvio_usleep(200000);
    return 0;
}

int qvdev_extfill_get_level_fd(int fd, uint8_t *addr, int *value)
{
    uint8_t rsp[8];
    const Stage get_addr = {0xAA, 0, true, 50000, "_QV_EXTFILL_MASTER_CMD_getAddr send err",
                            "_QV_EXTFILL_SLAVE_RSP_getAddr recv err", "get slaveraddr retry failed!"};
    if (RunStage(fd, addr, get_addr, rsp) != 0) {
        return -1;
    }
    const Stage work = {0xB1, 0, false, 50000, "_QV_EXTFILL_MASTER_CMD_getWorkSta send err", "get ledstatus failed!",
                        "get ledstatus retry failed!"};
    if (RunStage(fd, addr, work, rsp) != 0) {
        return -1;
    }
    if (rsp[3] == 0) {
        *value = 0;
        return 0;
    }
    const Stage level = {0xB2, 0, false, 50000, "_QV_EXTFILL_MASTER_CMD_getLightPara send err", "get ledlevel failed!",
                         "get ledlevel retry failed!"};
    if (RunStage(fd, addr, level, rsp) != 0) {
        return -1;
    }
    *value = rsp[3];
    return 0;
}

int send_extfill_masterCmd_to_slave(int port, uint8_t cmd, uint8_t addr, uint8_t param)
{
    int fd = PortFd(port);
    return fd < 0 ? -1 : qvdev_extfill_send_fd(fd, cmd, addr, param);
}

int recv_extfill_slave_rsp(int port, uint8_t rsp[8])
{
    int fd = PortFd(port);
    return fd < 0 ? -1 : qvdev_extfill_recv_fd(fd, rsp);
}

int set_extttyfill_SetLedlevel(int port, int level)
{
    int fd = PortFd(port);
    return fd < 0 ? -1 : qvdev_extfill_set_level_fd(fd, &g_extfill_addr, level);
}

}  // extern "C"
