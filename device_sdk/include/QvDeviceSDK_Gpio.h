/* Discrete lines of the board (alarm inputs and outputs, reset key, IR-cut, status LEDs, audio
 * and USB power switches, fill-light level lines, colour LEDs, twin roles, Bluetooth lines),
 * registered with the GPIO driver and driven by role. */
#ifndef QV_DEVICESDK_GPIO_H
#define QV_DEVICESDK_GPIO_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GPIO_DIR */
#define _GPIO_DIR_OUT 0
#define _GPIO_DIR_IN 1
typedef uint32_t GPIO_DIR;

/* GPIO_TYPE: the role of a line (shared with the driver). */
enum {
    _GPIO_TYPE_ALARMIN = 0,
    _GPIO_TYPE_ALARMOUT = 1,
    _GPIO_TYPE_TTL = 2,
    _GPIO_TYPE_FAN = 3,
    _GPIO_TYPE_HARDRST = 4,
    _GPIO_TYPE_SENSORRST = 5,
    _GPIO_TYPE_STATUSLED = 6,
    _GPIO_TYPE_AUDIOSWITCH = 7,
    _GPIO_TYPE_USBPWR = 8,
    _GPIO_TYPE_IRCUT = 9,
    _GPIO_TYPE_4G_STATUS = 10,
    _GPIO_TYPE_WIRENETSTATUS = 11,
    _GPIO_TYPE_GPIOHARDID = 12,
    _GPIO_TYPE_LEVELLED_ENPIN = 13,
    _GPIO_TYPE_LEVELLED_SCALE = 14,
    _GPIO_TYPE_COLORLED = 15,
    _GPIO_TYPE_INFRAREDLED = 16,
    _GPIO_TYPE_FLASHLED = 17,
    _GPIO_TYPE_BLUETOOTH_RST = 18,
    _GPIO_TYPE_TWINS_ROLES = 19,
    _GPIO_TYPE_BLUETOOTH_CFG = 20,
    _GPIO_TYPE_ERR = 21
};
typedef uint32_t GPIO_TYPE;

/* GPIO_IRQ_ENABLE */
#define _gpio_irq_disable 0
#define _gpio_irq_enable 1
typedef uint32_t GPIO_IRQ_ENABLE;

/* Interrupt trigger types. */
#define QV_IRQF_TRIGGER_NONE 0
#define QV_IRQF_TRIGGER_RISING 1
#define QV_IRQF_TRIGGER_FALLING 2

typedef struct Gpio_Group_Bit {
    uint32_t group; /* GPIO bank; kernel number = group * 32 + bit */
    uint32_t bit;
} Gpio_Group_Bit;

typedef struct Io_IoMux_Config {
    uint32_t Mux_Reg_Addr;
    uint32_t Mux_Reg_Value;
} Io_IoMux_Config;

/* One line as the GPIO driver takes it (64 bytes). */
typedef struct GPIO_INFO {
    uint32_t _major_id;
    uint32_t _minor_id;
    GPIO_DIR dir;
    GPIO_TYPE type;
    Gpio_Group_Bit group_bit;
    uint32_t Iomux_RegCount;
    Io_IoMux_Config Iomux_Reginfo[3];
    GPIO_IRQ_ENABLE input_irq_enable;
    uint32_t input_irq_id;
    uint32_t input_irq_trigger_type;
} GPIO_INFO;

/* A list node in the caller's memory; the driver walks the list through pNext. */
typedef struct Gpio_Info_Node {
    GPIO_INFO gpio_info;
    struct Gpio_Info_Node *pNext;
} Gpio_Info_Node;

/* What QV_DeviceSDK_GPIO_Init reports (nine 32-bit words). */
typedef struct QvGpioAbility {
    int32_t in_num;
    int32_t out_num;
    int32_t ttl_num;
    int32_t fan_num;
    int32_t key_reset_num;
    int32_t img_reset_num;
    int32_t hard_id_flag;
    int32_t hard_id_num;
    uint32_t board_version;
} QvGpioAbility;

/* Output of __get_hard_gpioId. */
typedef struct QvHardGpioId {
    uint8_t flag;
    uint8_t reserved[3];
    int32_t count;
    int32_t bits[3];
} QvHardGpioId;

#ifdef __cplusplus
static_assert(sizeof(GPIO_INFO) == 64, "GPIO_INFO is 64 bytes");
static_assert(sizeof(QvGpioAbility) == 36, "QvGpioAbility is nine words");
static_assert(sizeof(QvHardGpioId) == 20, "QvHardGpioId is 20 bytes");
#else
_Static_assert(sizeof(GPIO_INFO) == 64, "GPIO_INFO is 64 bytes");
#endif

extern QVDEVSDK_API Gpio_Info_Node *_g_gpio_info_node_list;

QVDEVSDK_API QvGpioAbility *QV_DeviceSDK_GPIO_Init(uint32_t board_version);
QVDEVSDK_API int QV_DeviceSDK_GPIO_DeInit(void);
QVDEVSDK_API int QV_DeviceSDK_GPIO_GetIn(int n);
QVDEVSDK_API int QV_DeviceSDK_GPIO_SetOut(int n, int level);
QVDEVSDK_API int QV_DeviceSDK_GPIO_SetTTL(int n, int level);
QVDEVSDK_API int QV_DeviceSDK_GPIO_GetHWReset(void);
QVDEVSDK_API int QV_DeviceSDK_GPIO_SensorReset(int level);
QVDEVSDK_API int QV_DeviceSDK_Ac_Out_Enable(int on);
QVDEVSDK_API int QV_DeviceSDK_Usb_Power_Enable(int on);
QVDEVSDK_API int set_usbpower_self(int on);
QVDEVSDK_API int QvDeviceSDK_Ircut_SetDay(void);
QVDEVSDK_API int QvDeviceSDK_Ircut_SetNight(void);
QVDEVSDK_API int set_sysstatusLed(int on);
QVDEVSDK_API int set_4gstatusLed(int on);
QVDEVSDK_API int set_infraredLed(int on);
QVDEVSDK_API int set_wireNetstatusLed(int on);
QVDEVSDK_API int set_flashled(int on);
QVDEVSDK_API int supplement_light_level_enable_by_gpio(int major, int minor, int level);
QVDEVSDK_API int set_supplement_light_level_by_gpio(int major, int minor, int level);
QVDEVSDK_API int set_color_led_by_gpio(int major, int minor, int level);
QVDEVSDK_API int QV_DeviceSDK_Get_TwinsDevRoles(int n);
QVDEVSDK_API int set_ble_reset_pin_value(int on);
QVDEVSDK_API int set_ble_cfg_pin_value(int on);
QVDEVSDK_API int set_alone_gpio_dir(int type, int major, int minor, int direction);
QVDEVSDK_API int __get_hard_gpioId(QvHardGpioId *out);

#ifdef __cplusplus
}
#endif

#endif
