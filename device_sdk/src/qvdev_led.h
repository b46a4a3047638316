/* Internal steps of the LED family (not exported). */
#ifndef QVDEV_LED_H
#define QVDEV_LED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The colour LED of the twin-capable boards. */
int mstar_u1T_series_colorLed(int led, int value, int colour);

/* External fill light: frames on a serial descriptor. */
int qvdev_extfill_send_fd(int fd, uint8_t cmd, uint8_t addr, uint8_t param);
/* Reads one slave frame (8 bytes) into rsp: 0, or -1. */
int qvdev_extfill_recv_fd(int fd, uint8_t rsp[8]);
/* Level setting and reading on a descriptor; `addr` holds the learned slave address. */
int qvdev_extfill_set_level_fd(int fd, uint8_t *addr, int level);
int qvdev_extfill_get_level_fd(int fd, uint8_t *addr, int *value);

/* The same on a serial port of the serial family (fill-light function required). */
int send_extfill_masterCmd_to_slave(int port, uint8_t cmd, uint8_t addr, uint8_t param);
int recv_extfill_slave_rsp(int port, uint8_t rsp[8]);
int set_extttyfill_SetLedlevel(int port, int level);

/* Descriptor of /dev/Qvpwm_led (-1 when closed). */
int qvdev_led_pwm_fd(void);

#ifdef __cplusplus
}
#endif

#endif
