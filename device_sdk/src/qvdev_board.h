/* The board-version table: which layout each known board code uses per family. */
#ifndef QVDEV_BOARD_H
#define QVDEV_BOARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qvdev_board {
    uint32_t code;         /* board version */
    uint8_t gpio_layout;   /* 1..11, 0 = unknown to the GPIO family */
    uint8_t led_layout;    /* 1..7, 0 = unknown to the LED family */
    uint8_t tty_layout;    /* 1..5, 0 = unknown to the serial family */
    uint8_t motor;         /* 1 = the motor family accepts the code */
    uint8_t pantilt;       /* 1 = one pan-tilt head */
    uint8_t wired_ifaces;  /* 1 or 2 */
    const char *main_iface; /* "eth0", or "usb0" */
} qvdev_board;

#define QVDEV_BOARD_COUNT 46

/* The entry of a known code, or NULL. */
const qvdev_board *qvdev_board_find(uint32_t code);
/* Entry i (0 <= i < QVDEV_BOARD_COUNT) in ascending code order, or NULL. */
const qvdev_board *qvdev_board_at(size_t i);

/* Shortcuts; an unknown code gives 0 (layouts, motor, pan-tilt), 1 and "eth0" (network). */
int qvdev_board_gpio_layout(uint32_t code);
int qvdev_board_led_layout(uint32_t code);
int qvdev_board_tty_layout(uint32_t code);
int qvdev_board_has_motor(uint32_t code);
int qvdev_board_has_pantilt(uint32_t code);
int qvdev_board_wired_ifaces(uint32_t code);
const char *qvdev_board_main_iface(uint32_t code);

#ifdef __cplusplus
}
#endif

#endif
