/* RS-485 serial ports: which UARTs a board has, their descriptors, line attributes and the
 * function each port serves (data port, or external fill light). */
#include "QvDeviceSDK_TTY.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_hooks.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* Shared-port function of the BLE/RS-485 port (0 BLE, 1 RS-485, 2 undecided); kept by the
 * co-processor family. Without it the port counts as undecided. */
extern "C" int get_bleSPP_485_cur_func(void) __attribute__((weak));

static_assert(sizeof(QvTtyInfo_St) == 25 * 4, "port table is 25 words");

extern "C" {
QvTtyInfo_St QvTtyInfo;
int32_t QvTtyFd[QV_TTY_MAX_PORTS] = {-1, -1, -1, -1};
int32_t qvTtyCurFuc[QV_TTY_MAX_PORTS];
}

namespace {

constexpr uint32_t kBaudMask = 1016; /* 2400 .. 115200 */
constexpr uint32_t kDataMask = 14;   /* 6, 7, 8 bits */
constexpr uint32_t kParityMask = 7;  /* none, odd, even */
constexpr uint32_t kStopMask = 5;    /* 1, 2 */

/* Data-port attributes last applied per port: data, parity, stop, baud (0 = never). */
int g_saved[QV_TTY_MAX_PORTS][4];

struct Layout {
    int count;
    const char *dev[2];
};

int shared_port_func()
{
    return get_bleSPP_485_cur_func != nullptr ? get_bleSPP_485_cur_func() : 2;
}

bool layout_of(int code, Layout *out)
{
    switch (code) {
    case 1: *out = {1, {"/dev/ttyS1", nullptr}}; return true;
    case 2: *out = {2, {"/dev/ttyS1", "/dev/ttyS2"}}; return true;
    case 3: *out = {1, {"/dev/ttyS3", nullptr}}; return true;
    case 4:
        *out = shared_port_func() == 0 ? Layout{1, {"/dev/ttyS3", nullptr}} : Layout{2, {"/dev/ttyS3", "/dev/ttyS2"}};
        return true;
    case 5: *out = {2, {"/dev/ttyS3", "/dev/ttyS2"}}; return true;
    default: return false;
    }
}

bool port_exists(int port)
{
    return port >= 0 && port < QV_TTY_MAX_PORTS && static_cast<uint32_t>(port) < QvTtyInfo.num;
}

speed_t baud_speed(int code)
{
    switch (code) {
    case 1: return B300;
    case 2: return B600;
    case 4: return B1200;
    case 8: return B2400;
    case 16: return B4800;
    case 32: return B9600;
    case 64: return B19200;
    case 128: return B38400;
    case 256: return B57600;
    case 512: return B115200;
    default: return B0;
    }
}

tcflag_t char_size(int code)
{
    switch (code) {
    case 2: return CS6;
    case 4: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

/* Reads and drops what waits on a port; false when bytes still wait afterwards. */
bool drain_port(int port)
{
    int fd = QvTtyFd[port];
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) < 0) {
        return false;
    }
    char buf[512];
    while (waiting > 0) {
        size_t chunk = waiting > static_cast<int>(sizeof(buf)) ? sizeof(buf) : static_cast<size_t>(waiting);
        ssize_t n = read(fd, buf, chunk);
        if (n <= 0) {
            break;
        }
        waiting -= static_cast<int>(n);
    }
    waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) < 0) {
        return false;
    }
    return waiting == 0;
}

} // namespace

extern "C" {

QvTtyInfo_St *QV_DeviceSDK_TTY_Init(uint32_t board_version)
{
    printf("BoardVersion = %x\n", board_version);
    fflush(stdout);
    QvTtyInfo.num = 0;
    Layout layout;
    if (!layout_of(qvdev_board_tty_layout(board_version), &layout)) {
        QVDEV_ERR("err!%s tty init err!!!!", __func__);
        return nullptr;
    }
    QvTtyInfo.num = static_cast<uint32_t>(layout.count);
    for (int i = 0; i < layout.count; ++i) {
        QvTtyInfo.capability[i] = QV_TTY_FUNC_DATA;
        QvTtyInfo.kind[i] = i == 0 ? 2 : 3;
        QvTtyInfo.baud[i] = kBaudMask;
        QvTtyInfo.databits[i] = kDataMask;
        QvTtyInfo.parity[i] = kParityMask;
        QvTtyInfo.stopbits[i] = kStopMask;
        qvTtyCurFuc[i] = QV_TTY_FUNC_DATA;
    }
    for (int i = 0; i < layout.count; ++i) {
        if (QvTtyFd[i] >= 0) {
            continue;
        }
        QvTtyFd[i] = qvio_open(layout.dev[i], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (QvTtyFd[i] < 0) {
            QVDEV_ERR("open %s error", layout.dev[i]);
            QVDEV_ERR("err!%s tty init err!!!!", __func__);
            if (i == 1 && QvTtyFd[0] >= 0) {
                qvio_close(QvTtyFd[0]);
                QvTtyFd[0] = -1;
            }
            return nullptr;
        }
    }
    return &QvTtyInfo;
}

int QV_DeviceSDK_TTY_GetFd(int port)
{
    if (!port_exists(port) || qvTtyCurFuc[port] != QV_TTY_FUNC_DATA) {
        return -1;
    }
    return QvTtyFd[port];
}

int QV_Device_SDK_TTY_SetAttrSetAttr(int port, int databits, int parity, int stopbits, int baud)
{
    int fd = QV_DeviceSDK_TTY_GetFd(port);
    if (fd < 0) {
        return -1;
    }
    if ((static_cast<uint32_t>(databits) & QvTtyInfo.databits[port]) == 0 ||
        (static_cast<uint32_t>(parity) & QvTtyInfo.parity[port]) == 0 ||
        (static_cast<uint32_t>(stopbits) & QvTtyInfo.stopbits[port]) == 0 ||
        (static_cast<uint32_t>(baud) & QvTtyInfo.baud[port]) == 0) {
        QVDEV_ERR("TTY_Serial:%d attr not offered\n", port);
        return -1;
    }
    struct termios tio;
    memset(&tio, 0, sizeof(tio));
    tio.c_iflag = IGNPAR;
    tio.c_cflag = CLOCAL | CREAD;

    tcflag_t size = char_size(databits);
    if (size == 0) {
        return -1;
    }
    tio.c_cflag |= size;

    switch (parity) {
    case 1: break;
    case 2: tio.c_cflag |= PARENB | PARODD; tio.c_iflag |= INPCK; break;
    case 4: tio.c_cflag |= PARENB; tio.c_iflag |= INPCK; break;
    default: return -1;
    }
    switch (stopbits) {
    case 1: break;
    case 4: tio.c_cflag |= CSTOPB; break;
    default: return -1;
    }
    speed_t speed = baud_speed(baud);
    if (speed == B0) {
        return -1;
    }
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;

    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        QVDEV_ERR("TTY_Serial:%d tcsetattr err\n", port);
        return -1;
    }
    if (qvTtyCurFuc[port] == QV_TTY_FUNC_DATA) {
        g_saved[port][0] = databits;
        g_saved[port][1] = parity;
        g_saved[port][2] = stopbits;
        g_saved[port][3] = baud;
    }
    return 0;
}

int QV_DeviceSDK_TTY_Func_Switch(int port, int func)
{
    if (!port_exists(port)) {
        return -1;
    }
    if ((QvTtyInfo.capability[port] & static_cast<uint32_t>(func)) == 0 ||
        (func != QV_TTY_FUNC_DATA && func != QV_TTY_FUNC_EXTFILL)) {
        QVDEV_ERR("TTY_Serial:%d cant support %d func", port, func);
        return -1;
    }
    if (func != QV_TTY_FUNC_EXTFILL) {
        qvTtyCurFuc[port] = func;
        const int *s = g_saved[port];
        if (s[0] && s[1] && s[2] && s[3]) {
            return QV_Device_SDK_TTY_SetAttrSetAttr(port, s[0], s[1], s[2], s[3]);
        }
        return 0;
    }
    /* To the fill light: whatever the data port left unread is dropped first; the light
     * talks 8N1 at 9600, set while the port still counts as a data port. */
    qvTtyCurFuc[port] = QV_TTY_FUNC_DATA;
    if (!drain_port(port)) {
        return -1;
    }
    int rc = QV_Device_SDK_TTY_SetAttrSetAttr(port, QV_TTY_DATA_8, QV_TTY_PARITY_NONE, QV_TTY_STOP_1,
                                              QV_TTY_BAUD_9600);
    qvTtyCurFuc[port] = QV_TTY_FUNC_EXTFILL;
    return rc;
}

int QV_DeviceSDK_TTY_get_func(int port)
{
    if (!port_exists(port)) {
        return 0;
    }
    return qvTtyCurFuc[port];
}

int QV_DeviceSDK_TTY_get_byte_to_read(int port, int *bytes)
{
    if (bytes == nullptr) {
        return -1;
    }
    if (port < 0 || port >= QV_TTY_MAX_PORTS) {
        QVDEV_ERR("%s:%d TTY_Serial = %d err!!!!\n", __func__, __LINE__, port);
        return -1;
    }
    int fd = QV_DeviceSDK_TTY_GetFd(port);
    if (fd < 0) {
        QVDEV_ERR("%s:%d QV_DeviceSDK_TTY_GetFd < 0 err!!!!\n", __func__, __LINE__);
        return -1;
    }
    return ioctl(fd, FIONREAD, bytes) < 0 ? -1 : 0;
}

int QV_DeviceSDK_TTY_Release(void)
{
    for (uint32_t i = 0; i < QvTtyInfo.num && i < QV_TTY_MAX_PORTS; ++i) {
        if (QvTtyFd[i] >= 0) {
            qvio_close(QvTtyFd[i]);
        }
        QvTtyFd[i] = -1;
    }
    return 0;
}

int qvdev_tty_extfill_fd(int port)
{
    if (!port_exists(port) || (QvTtyInfo.capability[port] & QV_TTY_FUNC_EXTFILL) == 0 ||
        qvTtyCurFuc[port] != QV_TTY_FUNC_EXTFILL) {
        return -1;
    }
    return QvTtyFd[port];
}

} // extern "C"
