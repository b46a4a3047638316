// The 46 board codes the SDK knows and the layout each family uses on them.
#include "qvdev_board.h"

namespace {

// code, gpio, led, tty, motor, pan-tilt, wired interfaces, main interface
const qvdev_board kBoards[QVDEV_BOARD_COUNT] = {
    {0x3012, 0, 0, 0, 0, 1, 1, "eth0"},
    {0x3013, 0, 0, 0, 0, 0, 1, "usb0"},
    {0x301A, 1, 1, 1, 0, 0, 1, "eth0"},
    {0x301E, 2, 2, 1, 0, 0, 1, "eth0"},
    {0x301F, 0, 0, 0, 0, 1, 1, "eth0"},
    {0x3020, 3, 3, 2, 0, 0, 1, "eth0"},
    {0x3052, 0, 0, 0, 0, 1, 1, "eth0"},
    {0x305A, 1, 1, 2, 0, 1, 1, "eth0"},
    {0x305F, 0, 0, 0, 0, 1, 1, "eth0"},
    {0x3060, 3, 3, 1, 0, 0, 1, "eth0"},
    {0x309A, 1, 1, 2, 1, 1, 1, "eth0"},
    {0x30A0, 3, 3, 2, 0, 0, 1, "eth0"},
    {0x30DA, 4, 4, 1, 0, 0, 1, "eth0"},
    {0x311A, 5, 1, 1, 0, 0, 1, "eth0"},
    {0x315A, 3, 1, 2, 0, 0, 1, "eth0"},
    {0x319A, 5, 1, 1, 0, 0, 1, "eth0"},
    {0x31DA, 1, 1, 2, 0, 1, 1, "eth0"},
    {0x321A, 1, 1, 1, 1, 0, 1, "eth0"},
    {0x4002, 6, 1, 3, 1, 0, 1, "eth0"},
    {0x4003, 7, 1, 4, 0, 0, 1, "eth0"},
    {0x4004, 8, 5, 5, 0, 0, 1, "eth0"},
    {0x4006, 6, 1, 3, 1, 0, 1, "eth0"},
    {0x4008, 9, 6, 3, 0, 0, 1, "eth0"},
    {0x4042, 6, 1, 3, 1, 0, 1, "eth0"},
    {0x4043, 7, 1, 4, 1, 0, 1, "eth0"},
    {0x4044, 8, 5, 5, 0, 0, 1, "eth0"},
    {0x4083, 10, 1, 4, 0, 0, 2, "eth0"},
    {0x4088, 9, 7, 3, 0, 0, 1, "eth0"},
    {0x40C3, 10, 1, 4, 1, 0, 2, "eth0"},
    {0x40C8, 9, 6, 3, 0, 0, 1, "eth0"},
    {0x4103, 11, 1, 5, 0, 1, 1, "eth0"},
    {0x4108, 9, 6, 3, 0, 0, 1, "eth0"},
    {0x4143, 11, 1, 5, 1, 1, 1, "eth0"},
    {0x4183, 7, 1, 3, 0, 0, 1, "eth0"},
    {0x41C3, 11, 1, 5, 0, 1, 1, "eth0"},
    {0x4203, 10, 1, 4, 0, 0, 2, "eth0"},
    {0x4243, 7, 1, 4, 0, 0, 1, "eth0"},
    {0x4283, 10, 1, 4, 0, 0, 2, "eth0"},
    {0x42C3, 10, 1, 4, 1, 0, 2, "eth0"},
    {0x4303, 10, 1, 4, 0, 0, 2, "eth0"},
    {0x4343, 10, 1, 4, 1, 0, 2, "eth0"},
    {0x4383, 11, 1, 5, 0, 1, 1, "eth0"},
    {0x43C3, 11, 1, 5, 1, 1, 1, "eth0"},
    {0x4403, 10, 1, 4, 1, 0, 2, "eth0"},
    {0x5001, 1, 1, 1, 0, 0, 1, "eth0"},
    {0x5041, 1, 1, 2, 0, 0, 1, "eth0"},
};

}  // namespace

extern "C" {

const qvdev_board *qvdev_board_find(uint32_t code)
{
    size_t lo = 0, hi = QVDEV_BOARD_COUNT;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (kBoards[mid].code == code) {
            return &kBoards[mid];
        }
        if (kBoards[mid].code < code) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

const qvdev_board *qvdev_board_at(size_t i)
{
    return i < QVDEV_BOARD_COUNT ? &kBoards[i] : nullptr;
}

int qvdev_board_gpio_layout(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->gpio_layout : 0;
}

int qvdev_board_led_layout(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->led_layout : 0;
}

int qvdev_board_tty_layout(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->tty_layout : 0;
}

int qvdev_board_has_motor(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->motor : 0;
}

int qvdev_board_has_pantilt(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->pantilt : 0;
}

int qvdev_board_wired_ifaces(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->wired_ifaces : 1;
}

const char *qvdev_board_main_iface(uint32_t code)
{
    const qvdev_board *b = qvdev_board_find(code);
    return b ? b->main_iface : "eth0";
}

}  // extern "C"
