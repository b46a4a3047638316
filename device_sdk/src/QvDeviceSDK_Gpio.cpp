// GPIO family: per-board line tables registered with the GPIO driver, lines driven by role.
#include "QvDeviceSDK_Gpio.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_gpio.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

static_assert(offsetof(GPIO_INFO, dir) == 8 && offsetof(GPIO_INFO, type) == 12, "GPIO_INFO layout");
static_assert(offsetof(GPIO_INFO, group_bit) == 16 && offsetof(GPIO_INFO, Iomux_RegCount) == 24,
              "GPIO_INFO layout");
static_assert(offsetof(GPIO_INFO, Iomux_Reginfo) == 28 && offsetof(GPIO_INFO, input_irq_enable) == 52,
              "GPIO_INFO layout");
static_assert(offsetof(GPIO_INFO, input_irq_id) == 56 && offsetof(GPIO_INFO, input_irq_trigger_type) == 60,
              "GPIO_INFO layout");
// The driver copies 64 bytes of description and then follows the link that comes right after
// it: 68 bytes per node on the 32-bit camera, 72 here.
static_assert(offsetof(Gpio_Info_Node, pNext) == 64, "list link follows the description");
static_assert(sizeof(Gpio_Info_Node) == 64 + sizeof(void *), "node is description plus link");

extern "C" {
QVDEVSDK_API Gpio_Info_Node *_g_gpio_info_node_list = nullptr;
}

namespace {

constexpr const char *kPinctlPath = "/dev/Pinctl";
constexpr unsigned long kReqRegister = 0x4700;
constexpr unsigned long kReqGetIn = 0x4702;
constexpr unsigned long kReqSetHigh = 0x4703;
constexpr unsigned long kReqSetLow = 0x4704;
constexpr unsigned long kReqSetDir = 0x4705;

constexpr int kLayouts = 11;
constexpr int N = -1;  // no such line on the layout

// One row of the line table: role, direction, GPIO number per layout 1..11.
struct LineRow {
    int type, major, minor, dir;
    int gpio[kLayouts];
};

const LineRow kRows[] = {
    {_GPIO_TYPE_ALARMIN, 0, 0, 1, {25, N, 25, N, 25, 25, 25, 26, 25, 25, 25}},
    {_GPIO_TYPE_ALARMIN, 0, 1, 1, {26, N, N, N, N, 26, 26, 25, 26, 26, 26}},
    {_GPIO_TYPE_ALARMIN, 0, 2, 1, {N, N, N, N, N, 4, 4, N, N, 4, 4}},
    {_GPIO_TYPE_ALARMIN, 0, 3, 1, {N, N, N, N, N, 5, 5, N, N, 5, 5}},
    {_GPIO_TYPE_ALARMOUT, 0, 0, 0, {11, N, 11, N, 11, 11, 11, 11, 11, 11, 11}},
    {_GPIO_TYPE_ALARMOUT, 0, 1, 0, {12, N, 12, N, N, 12, 12, 12, 12, 12, 12}},
    {_GPIO_TYPE_ALARMOUT, 0, 2, 0, {N, N, N, N, N, N, 48, N, N, 48, 48}},
    {_GPIO_TYPE_ALARMOUT, 0, 3, 0, {N, N, N, N, N, N, 49, N, N, 49, 49}},
    {_GPIO_TYPE_IRCUT, 0, 0, 0, {N, N, N, N, N, 23, 23, 23, 24, 23, 23}},
    {_GPIO_TYPE_IRCUT, 0, 1, 0, {N, N, N, N, N, 24, 24, 24, 23, 24, 24}},
    {_GPIO_TYPE_HARDRST, 0, 0, 1, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    {_GPIO_TYPE_STATUSLED, 0, 0, 0, {7, 7, 7, 7, 7, 7, 7, 7, N, 7, 7}},
    {_GPIO_TYPE_AUDIOSWITCH, 0, 0, 0, {9, 9, 9, 9, 9, 9, 9, N, 9, 9, 9}},
    {_GPIO_TYPE_USBPWR, 0, 0, 0, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
    {_GPIO_TYPE_LEVELLED_SCALE, 0, 0, 0, {N, 40, 40, 40, N, N, N, N, N, N, N}},
    {_GPIO_TYPE_LEVELLED_SCALE, 0, 1, 0, {N, 41, 41, 41, N, N, N, N, N, N, N}},
    {_GPIO_TYPE_LEVELLED_SCALE, 0, 2, 0, {N, 42, 42, N, N, N, N, N, N, N, N}},
    {_GPIO_TYPE_FLASHLED, 0, 0, 0, {N, N, N, 39, N, N, N, N, N, N, N}},
    {_GPIO_TYPE_BLUETOOTH_RST, 0, 0, 0, {N, N, N, N, N, N, 17, N, N, 17, N}},
    {_GPIO_TYPE_BLUETOOTH_CFG, 0, 0, 0, {N, N, N, N, N, N, 18, N, N, 18, N}},
    {_GPIO_TYPE_TWINS_ROLES, 0, 0, 1, {N, N, N, N, N, N, N, 9, N, N, N}},
    {_GPIO_TYPE_TWINS_ROLES, 0, 1, 1, {N, N, N, N, N, N, N, 113, N, N, N}},
    {_GPIO_TYPE_COLORLED, 0, 1, 0, {N, N, N, N, N, N, N, 22, N, N, N}},
    {_GPIO_TYPE_COLORLED, 0, 2, 0, {N, N, N, N, N, N, N, 107, N, N, N}},
    {_GPIO_TYPE_COLORLED, 0, 4, 0, {N, N, N, N, N, N, N, 108, N, N, N}},
    {_GPIO_TYPE_COLORLED, 1, 1, 0, {N, N, N, N, N, N, N, 21, N, N, N}},
    {_GPIO_TYPE_COLORLED, 1, 2, 0, {N, N, N, N, N, N, N, 60, N, N, N}},
    {_GPIO_TYPE_COLORLED, 1, 4, 0, {N, N, N, N, N, N, N, 111, N, N, N}},
    {_GPIO_TYPE_COLORLED, 2, 1, 0, {N, N, N, N, N, N, N, 48, N, N, N}},
    {_GPIO_TYPE_COLORLED, 2, 2, 0, {N, N, N, N, N, N, N, 114, N, N, N}},
    {_GPIO_TYPE_COLORLED, 2, 4, 0, {N, N, N, N, N, N, N, 49, N, N, N}},
    {_GPIO_TYPE_COLORLED, 3, 1, 0, {N, N, N, N, N, N, N, 5, N, N, N}},
    {_GPIO_TYPE_COLORLED, 3, 2, 0, {N, N, N, N, N, N, N, 59, N, N, N}},
    {_GPIO_TYPE_COLORLED, 3, 4, 0, {N, N, N, N, N, N, N, 4, N, N, N}},
    {_GPIO_TYPE_4G_STATUS, 0, 0, 0, {N, N, N, N, N, N, N, 112, N, N, N}},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// Layout 8 lists alarm input 1 before 0 and pairs its colour LEDs 0/2 and 1/3.
const int kLayout8Order[] = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                             22, 28, 23, 29, 24, 30, 25, 31, 26, 32, 27, 33, 34};
static_assert(sizeof(kLayout8Order) / sizeof(int) == kRowCount, "every row once");

// Alarm inputs and outputs each layout offers.
const int kInOut[kLayouts][2] = {{2, 2}, {0, 0}, {1, 2}, {0, 0}, {1, 1}, {4, 2},
                                 {2, 2}, {2, 2}, {2, 2}, {4, 4}, {2, 2}};

int g_pinctl_fd = -1;
QvGpioAbility g_ability;

GPIO_INFO MakeInfo(const LineRow &row, int gpio)
{
    GPIO_INFO info;
    memset(&info, 0, sizeof info);
    info._major_id = static_cast<uint32_t>(row.major);
    info._minor_id = static_cast<uint32_t>(row.minor);
    info.dir = static_cast<GPIO_DIR>(row.dir);
    info.type = static_cast<GPIO_TYPE>(row.type);
    info.group_bit.group = 0;
    info.group_bit.bit = static_cast<uint32_t>(gpio);
    return info;
}

int RowAt(int layout, int k)
{
    return layout == 8 ? kLayout8Order[k] : k;
}

// Finds the node of a role, logging a miss; NULL when the device is closed as well.
Gpio_Info_Node *NodeFor(int type, int major, int minor)
{
    if (g_pinctl_fd < 0) {
        return nullptr;
    }
    return find_GpioInfo_LinkList(_g_gpio_info_node_list, type, major, minor);
}

}  // namespace

extern "C" {

int qvdev_gpio_fd(void)
{
    return g_pinctl_fd;
}

int qvdev_gpio_layout_lines(int layout, GPIO_INFO *out, int max)
{
    if (layout < 1 || layout > kLayouts) {
        return 0;
    }
    int count = 0;
    for (int k = 0; k < kRowCount; ++k) {
        const LineRow &row = kRows[RowAt(layout, k)];
        int gpio = row.gpio[layout - 1];
        if (gpio == N) {
            continue;
        }
        if (out != nullptr && count < max) {
            out[count] = MakeInfo(row, gpio);
        }
        ++count;
    }
    return count;
}

Gpio_Info_Node *Create_gpioInfo_Node(GPIO_INFO info)
{
    Gpio_Info_Node *node = static_cast<Gpio_Info_Node *>(malloc(sizeof(Gpio_Info_Node)));
    if (node == nullptr) {
        QVDEV_ERR("create new node err");
        return nullptr;
    }
    node->gpio_info = info;
    node->pNext = nullptr;
    return node;
}

int Add_GpioInfo_LinkList(Gpio_Info_Node **head, GPIO_INFO info)
{
    if (head == nullptr) {
        return -1;
    }
    Gpio_Info_Node *node = Create_gpioInfo_Node(info);
    if (node == nullptr) {
        return 0;
    }
    if (*head == nullptr) {
        *head = node;
        return 0;
    }
    Gpio_Info_Node *last = *head;
    while (last->pNext != nullptr) {
        last = last->pNext;
    }
    last->pNext = node;
    return 0;
}

Gpio_Info_Node *find_GpioInfo_LinkList(Gpio_Info_Node *list, int type, int major, int minor)
{
    if (list == nullptr) {
        QVDEV_ERR("_g_gpio_info_node_list is emply");
        return nullptr;
    }
    for (Gpio_Info_Node *n = list; n != nullptr; n = n->pNext) {
        if (n->gpio_info.type == static_cast<uint32_t>(type) && n->gpio_info._minor_id == static_cast<uint32_t>(minor) &&
            n->gpio_info._major_id == static_cast<uint32_t>(major)) {
            return n;
        }
    }
    QVDEV_ERR("cant find type = %d,_major_id = %d,_minor_id = %d gpio info\n", type, major, minor);
    return nullptr;
}

int _global_gpio_getIn_status(int type, int major, int minor)
{
    Gpio_Info_Node *node = NodeFor(type, major, minor);
    if (node == nullptr) {
        return -1;
    }
    return qvio_ioctl(g_pinctl_fd, kReqGetIn, node);
}

int _global_gpio_setOut_status(int type, int major, int minor, int level)
{
    if (level != 0 && level != 1) {
        return -1;
    }
    Gpio_Info_Node *node = NodeFor(type, major, minor);
    if (node == nullptr) {
        return -1;
    }
    return qvio_ioctl(g_pinctl_fd, level ? kReqSetHigh : kReqSetLow, node);
}

QvGpioAbility *QV_DeviceSDK_GPIO_Init(uint32_t board_version)
{
    g_ability.in_num = g_ability.out_num = g_ability.ttl_num = 0;
    g_ability.fan_num = g_ability.key_reset_num = g_ability.img_reset_num = 0;
    int layout = qvdev_board_gpio_layout(board_version);
    if (layout > 0) {
        g_ability.in_num = kInOut[layout - 1][0];
        g_ability.out_num = kInOut[layout - 1][1];
        g_ability.key_reset_num = 1;
        g_ability.hard_id_flag = 0;
        g_ability.hard_id_num = 0;
        if (_g_gpio_info_node_list == nullptr) {
            for (int k = 0; k < kRowCount; ++k) {
                const LineRow &row = kRows[RowAt(layout, k)];
                if (row.gpio[layout - 1] != N) {
                    Add_GpioInfo_LinkList(&_g_gpio_info_node_list, MakeInfo(row, row.gpio[layout - 1]));
                }
            }
        }
    }
    g_ability.board_version = board_version;

    if (_g_gpio_info_node_list == nullptr) {
        return nullptr;
    }
    if (g_pinctl_fd >= 0) {
        return &g_ability;
    }
    g_pinctl_fd = qvio_open(kPinctlPath, O_RDWR);
    if (g_pinctl_fd < 0) {
        QVDEV_ERR("%s open err\n", kPinctlPath);
        return nullptr;
    }
    if (qvio_ioctl(g_pinctl_fd, kReqRegister, _g_gpio_info_node_list) < 0) {
        QVDEV_ERR("QV_GPIO_INIT_NODE err");
        qvio_close(g_pinctl_fd);
        g_pinctl_fd = -1;
        return nullptr;
    }
    return &g_ability;
}

int QV_DeviceSDK_GPIO_DeInit(void)
{
    int fd = g_pinctl_fd;
    g_pinctl_fd = -1;
    return fd >= 0 ? qvio_close(fd) : -1;
}

int QV_DeviceSDK_GPIO_GetIn(int n)
{
    if (n < 0 || n >= g_ability.in_num) {
        return -1;
    }
    return _global_gpio_getIn_status(_GPIO_TYPE_ALARMIN, 0, n);
}

int QV_DeviceSDK_GPIO_SetOut(int n, int level)
{
    if (n < 0 || n >= g_ability.out_num) {
        return -1;
    }
    return _global_gpio_setOut_status(_GPIO_TYPE_ALARMOUT, 0, n, level);
}

int QV_DeviceSDK_GPIO_SetTTL(int n, int level)
{
    if (n < 0 || n >= g_ability.ttl_num) {
        return -1;
    }
    return _global_gpio_setOut_status(_GPIO_TYPE_TTL, 0, n, level);
}

int QV_DeviceSDK_GPIO_GetHWReset(void)
{
    return _global_gpio_getIn_status(_GPIO_TYPE_HARDRST, 0, 0);
}

int QV_DeviceSDK_GPIO_SensorReset(int level)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_ALARMOUT, 0, 0, level);
}

int QV_DeviceSDK_Ac_Out_Enable(int on)
{
    int want = on != 0;
    if (g_ability.board_version == 0x4008) {
        want = !want;
    }
    if (!want) {
        return _global_gpio_setOut_status(_GPIO_TYPE_AUDIOSWITCH, 0, 0, 0);
    }
    uint32_t bv = g_ability.board_version;
    if (bv == 0x301E || bv == 0x3020 || bv == 0x3060) {
        _global_gpio_setOut_status(_GPIO_TYPE_AUDIOSWITCH, 0, 0, 0);
        qvio_usleep(5000);
        _global_gpio_setOut_status(_GPIO_TYPE_AUDIOSWITCH, 0, 0, 1);
        qvio_usleep(2);
        _global_gpio_setOut_status(_GPIO_TYPE_AUDIOSWITCH, 0, 0, 0);
        qvio_usleep(2);
    }
    return _global_gpio_setOut_status(_GPIO_TYPE_AUDIOSWITCH, 0, 0, 1);
}

int QV_DeviceSDK_Usb_Power_Enable(int on)
{
    if (g_ability.board_version == 0x40C8) {
        return 0;
    }
    return _global_gpio_setOut_status(_GPIO_TYPE_USBPWR, 0, 0, on != 0);
}

int set_usbpower_self(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_USBPWR, 0, 0, on != 0);
}

static int MoveIrcut(int on_minor)
{
    int rc = _global_gpio_setOut_status(_GPIO_TYPE_IRCUT, 0, on_minor, 1);
    rc |= _global_gpio_setOut_status(_GPIO_TYPE_IRCUT, 0, 1 - on_minor, 0);
    qvio_usleep(500000);
    qvio_usleep(500000);
    rc |= _global_gpio_setOut_status(_GPIO_TYPE_IRCUT, 0, 1, 0);
    rc |= _global_gpio_setOut_status(_GPIO_TYPE_IRCUT, 0, 0, 0);
    return rc;
}

int QvDeviceSDK_Ircut_SetDay(void)
{
    return MoveIrcut(0);
}

int QvDeviceSDK_Ircut_SetNight(void)
{
    return MoveIrcut(1);
}

int set_sysstatusLed(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_STATUSLED, 0, 0, on != 0);
}

int set_4gstatusLed(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_4G_STATUS, 0, 0, on != 0);
}

int set_infraredLed(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_INFRAREDLED, 0, 0, on != 0);
}

int set_wireNetstatusLed(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_WIRENETSTATUS, 0, 0, on != 0);
}

int set_flashled(int on)
{
    if (QvDeviceSDK_VerUsed == 0x301E) {
        // The flash is the three level lines on this board: off = 1 0 0, on = 0 0 1.
        if (on != 0 && on != 1) {
            return -1;
        }
        _global_gpio_setOut_status(_GPIO_TYPE_LEVELLED_SCALE, 0, 0, on ? 0 : 1);
        _global_gpio_setOut_status(_GPIO_TYPE_LEVELLED_SCALE, 0, 1, 0);
        return _global_gpio_setOut_status(_GPIO_TYPE_LEVELLED_SCALE, 0, 2, on ? 1 : 0);
    }
    return _global_gpio_setOut_status(_GPIO_TYPE_FLASHLED, 0, 0, on != 0);
}

int supplement_light_level_enable_by_gpio(int major, int minor, int level)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_LEVELLED_ENPIN, major, minor, level);
}

int set_supplement_light_level_by_gpio(int major, int minor, int level)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_LEVELLED_SCALE, major, minor, level);
}

int set_color_led_by_gpio(int major, int minor, int level)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_COLORLED, major, minor, level);
}

int QV_DeviceSDK_Get_TwinsDevRoles(int n)
{
    return _global_gpio_getIn_status(_GPIO_TYPE_TWINS_ROLES, 0, n);
}

int set_ble_reset_pin_value(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_BLUETOOTH_RST, 0, 0, on != 0);
}

int set_ble_cfg_pin_value(int on)
{
    return _global_gpio_setOut_status(_GPIO_TYPE_BLUETOOTH_CFG, 0, 0, on != 0);
}

int set_alone_gpio_dir(int type, int major, int minor, int direction)
{
    Gpio_Info_Node *node = NodeFor(type, major, minor);
    if (node == nullptr) {
        return -1;
    }
    node->gpio_info.dir = static_cast<GPIO_DIR>(direction);
    return qvio_ioctl(g_pinctl_fd, kReqSetDir, node);
}

int __get_hard_gpioId(QvHardGpioId *out)
{
    if (out == nullptr) {
        return -1;
    }
    if (g_ability.hard_id_flag == 1) {
        out->flag = 1;
        out->count = g_ability.hard_id_num;
        out->bits[0] = out->bits[1] = out->bits[2] = 0;
        for (int i = 0; i < out->count && i < 3; ++i) {
            out->bits[i] = _global_gpio_getIn_status(_GPIO_TYPE_GPIOHARDID, 0, i) == 1 ? 1 : 0;
        }
    } else {
        out->flag = 0;
        out->count = 0;
    }
    return 0;
}

}  // extern "C"
