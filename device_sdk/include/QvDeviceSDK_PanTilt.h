/* Motorised pan-tilt head behind the pan-tilt driver. */
#ifndef QV_DEVICESDK_PANTILT_H
#define QV_DEVICESDK_PANTILT_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_PANTILT_DEV "/dev/panTilt"

typedef enum QV_PANTILT_DIR {
    PANTILT_DIR_UP = 2,
    PANTILT_DIR_DOWN = 4,
    PANTILT_UPDOWN_STOP = 8,
    PANTILT_DIR_LEFT = 16,
    PANTILT_DIR_RIGHT = 32,
    PANTILT_LEFTRIGHT_STOP = 64,
} QV_PANTILT_DIR;

/* Driver requests. */
#define QV_PANTILT_MOVE 0x4400
#define QV_PANTILT_SETKEEPTIMEOUT 0x4401
#define QV_PANTILT_KEEP 0x4402
#define QV_PANTILT_RESET 0x4403
#define QV_PANTILT_INITIO 0x4404

#define QV_PANTILT_MAX_HEADS 2

typedef struct PanTiltMoveInfo {
    uint32_t _PanTilt_id;
    uint32_t _PanTilt_dir;
    int32_t _PanTilt_step;
} PanTiltMoveInfo;

typedef struct PT_keepTimeMs {
    uint32_t _PanTilt_id;
    uint32_t _keeptime_Ms;
} PT_keepTimeMs;

typedef struct PT_GPIO_St {
    uint32_t group;
    uint32_t bit;
} PT_GPIO_St;

typedef struct PT_GPIOMUX_St {
    uint32_t regaddr;
    uint32_t regval;
} PT_GPIOMUX_St;

enum {
    PT_POWERPINMODE_NONE = 0,
    PT_POWERPINMODE_ALONE = 1,
    PT_POWERPINMODE_PUBLIC = 2,
};

/* Pins of one head (148 bytes). */
typedef struct PT_DRVPTIOINFO_St {
    uint32_t supportDir;
    PT_GPIO_St ud_dir_gpio;
    uint32_t udDirGpioMuxRegCnt;
    PT_GPIOMUX_St ud_dir_gpiomux[2];
    PT_GPIO_St ud_step_gpio;
    uint32_t udStepGpioMuxRegCnt;
    PT_GPIOMUX_St ud_step_gpiomux[2];
    PT_GPIO_St lr_dir_gpio;
    uint32_t lrDirGpioMuxRegCnt;
    PT_GPIOMUX_St lr_dir_gpiomux[2];
    PT_GPIO_St lr_step_gpio;
    uint32_t lrStepGpioMuxRegCnt;
    PT_GPIOMUX_St lr_step_gpiomux[2];
    uint32_t powerpinmode;
    PT_GPIO_St power_pin_gpio;
    uint32_t powerPinGpioMuxRegCnt;
    PT_GPIOMUX_St power_pin_gpiomux[2];
} PT_DRVPTIOINFO_St;

/* Name and travel of one head (32 bytes). */
typedef struct PT_STEPINFO_St {
    char dev_name[24];
    uint32_t ud_phyTotolStep;
    uint32_t lr_phyTotolStep;
} PT_STEPINFO_St;

/* The configuration sent with QV_PANTILT_INITIO (364 bytes). */
typedef struct PT_DRVIOINFO_St {
    uint32_t real_pt_cnt;
    PT_STEPINFO_St PTSTEPINFO[QV_PANTILT_MAX_HEADS];
    PT_DRVPTIOINFO_St DRVPTIOINFO[QV_PANTILT_MAX_HEADS];
} PT_DRVIOINFO_St;

/* Head information handed to the caller. */
typedef struct QvPanTiltInfo {
    uint32_t num;
    uint32_t support_dir;
    uint32_t up_degree;
    uint32_t down_degree;
    uint32_t left_degree;
    uint32_t right_degree;
} QvPanTiltInfo;

QVDEVSDK_API QvPanTiltInfo *QV_DeviceSDK_PanTilt_Init(uint32_t board_version);
QVDEVSDK_API int QV_DeviceSDK_PanTilt_Set(int head, int dir, int steps);
QVDEVSDK_API int QV_DeviceSDK_PanTilt_Keep(int head, int dir, int degrees);
QVDEVSDK_API int QV_DeviceSDK_PanTilt_SetKeepTimeout(int head, int ms);
QVDEVSDK_API int QV_DeviceSDK_PanTilt_Reset(int head);
QVDEVSDK_API void QV_DeviceSDK_PanTilt_DeInit(void);

#ifdef __cplusplus
}
#endif

#endif
