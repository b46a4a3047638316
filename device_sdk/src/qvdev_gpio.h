/* Line access by role inside the SDK (not exported). */
#ifndef QVDEV_GPIO_H
#define QVDEV_GPIO_H

#include "QvDeviceSDK_Gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Level of a registered input (0/1), the driver's refusal (-1), or -1 when the device is not
 * open, the list is empty or no line has that role. */
int _global_gpio_getIn_status(int type, int major, int minor);
/* Drives a line; level must be 0 or 1. 0, or -1 as above / when the read-back differs. */
int _global_gpio_setOut_status(int type, int major, int minor, int level);
Gpio_Info_Node *find_GpioInfo_LinkList(Gpio_Info_Node *list, int type, int major, int minor);
int Add_GpioInfo_LinkList(Gpio_Info_Node **head, GPIO_INFO info);
Gpio_Info_Node *Create_gpioInfo_Node(GPIO_INFO info);

/* Descriptor of /dev/Pinctl (-1 when closed). */
int qvdev_gpio_fd(void);
/* Number of lines a layout (1..11) registers, and its k-th line; for table tests. */
int qvdev_gpio_layout_lines(int layout, GPIO_INFO *out, int max);

#ifdef __cplusplus
}
#endif

#endif
