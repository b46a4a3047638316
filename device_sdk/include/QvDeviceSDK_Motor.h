/* Lens motors behind the motor driver. */
#ifndef QV_DEVICESDK_MOTOR_H
#define QV_DEVICESDK_MOTOR_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_MOTOR_MAX 2
#define QV_MOTOR_DEV "/dev/motor"

/* Requests of the motor driver; the argument is a QvMotorReq (QvMotorDrvInfo for the info request). */
#define QV_MOTOR_REQ_GET_INFO 19
#define QV_MOTOR_REQ_QUERY1 1
#define QV_MOTOR_REQ_QUERY2 7
#define QV_MOTOR_REQ_MOVE1 3
#define QV_MOTOR_REQ_MOVE2 9

/* Default travel when the caller gives a negative step count. */
#define QV_MOTOR_FULL_STEPS1 2342
#define QV_MOTOR_FULL_STEPS2 2200

/* What QV_DeviceSDK_Motor_init hands out (12 bytes). */
typedef struct QvMotorInfo {
    uint32_t _motor_support_num;           /* motors the driver reports (at most 2) */
    int32_t _motor_support[QV_MOTOR_MAX];  /* 1 when the motor's type is 1 or 2 */
} QvMotorInfo;

/* The driver's answer to QV_MOTOR_REQ_GET_INFO (12 bytes). */
typedef struct QvMotorDrvInfo {
    uint32_t count;
    uint32_t type[QV_MOTOR_MAX];
} QvMotorDrvInfo;

/* One motor request (16 bytes). */
typedef struct QvMotorReq {
    int32_t motor;
    int32_t dir;
    int32_t step;   /* signed step count */
    int32_t result; /* written by the driver */
} QvMotorReq;

QVDEVSDK_API QvMotorInfo *QV_DeviceSDK_Motor_init(uint32_t board_version);
/* command 0: query; 1/2: move forward/back on the first axis; 3/4: on the second axis. */
QVDEVSDK_API int QV_DeviceSDK_Motor_Set(int motor, int command, int steps, int dir);
QVDEVSDK_API int QV_DeviceSDK_Motor_Release(void);

#ifdef __cplusplus
}
#endif

#endif
