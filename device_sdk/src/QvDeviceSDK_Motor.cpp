/* Lens motors behind the motor driver. */
#include "QvDeviceSDK_Motor.h"

#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

static_assert(sizeof(QvMotorInfo) == 12, "motor record is 12 bytes");
static_assert(sizeof(QvMotorDrvInfo) == 12, "driver's motor information is 12 bytes");
static_assert(sizeof(QvMotorReq) == 16, "motor request is four 32-bit fields");
static_assert(offsetof(QvMotorReq, step) == 8 && offsetof(QvMotorReq, result) == 12, "motor request layout");

namespace {

QvMotorInfo *g_motor_info = nullptr;
int g_motor_fd = -1;

bool valid_dir(int dir)
{
    switch (dir) {
    case 1: case 2: case 4: case 8: case 16: case 32:
        return true;
    default:
        return false;
    }
}

/* Sends one request with the given step count; the driver writes req->result. */
void send_move(QvMotorReq *req, unsigned long request, int steps)
{
    req->step = steps;
    qvio_ioctl(g_motor_fd, request, req);
}

} // namespace

extern "C" {

QvMotorInfo *QV_DeviceSDK_Motor_init(uint32_t board_version)
{
    if (!qvdev_board_has_motor(board_version)) {
        return nullptr;
    }
    if (g_motor_info == nullptr) {
        g_motor_info = static_cast<QvMotorInfo *>(calloc(1, sizeof(QvMotorInfo)));
        if (g_motor_info == nullptr) {
            QVDEV_ERR("_g_motor_info malloc err");
            return nullptr;
        }
    }
    printf("BoardVersion = %x\n", board_version);
    fflush(stdout);
    if (g_motor_fd >= 0) {
        return g_motor_info;
    }
    g_motor_fd = qvio_open(QV_MOTOR_DEV, O_RDONLY);
    if (g_motor_fd < 0) {
        QVDEV_ERR("open %s err\n", QV_MOTOR_DEV);
        return nullptr;
    }
    QvMotorDrvInfo info = {};
    if (qvio_ioctl(g_motor_fd, QV_MOTOR_REQ_GET_INFO, &info) < 0) {
        QVDEV_ERR("ioctl MOTOR_GET_MOTOR_INFO err");
        qvio_close(g_motor_fd);
        g_motor_fd = -1;
        free(g_motor_info);
        g_motor_info = nullptr;
        return nullptr;
    }
    g_motor_info->_motor_support_num = info.count > QV_MOTOR_MAX ? QV_MOTOR_MAX : info.count;
    printf("_g_motor_info->_motor_support_num = %d\n", static_cast<int>(g_motor_info->_motor_support_num));
    fflush(stdout);
    for (int i = 0; i < QV_MOTOR_MAX; ++i) {
        g_motor_info->_motor_support[i] = (info.type[i] == 1 || info.type[i] == 2) ? 1 : 0;
    }
    return g_motor_info;
}

int QV_DeviceSDK_Motor_Set(int motor, int command, int steps, int dir)
{
    if (g_motor_fd < 0 || g_motor_info == nullptr || motor < 0 ||
        static_cast<uint32_t>(motor) >= g_motor_info->_motor_support_num) {
        return -1;
    }
    if (command != 0 && !valid_dir(dir)) {
        return -1;
    }
    QvMotorReq req = {motor, dir, 0, 0};

    /* A failed lock (no semaphore set in this process) leaves the move unguarded. */
    int locked = QvDevSem_Lock(QvSem[QV_SEM_IDX_MOTOR]) == 0;
    switch (command) {
    case 0: {
        QvMotorReq q1 = req;
        QvMotorReq q7 = req;
        qvio_ioctl(g_motor_fd, QV_MOTOR_REQ_QUERY1, &q1);
        qvio_ioctl(g_motor_fd, QV_MOTOR_REQ_QUERY2, &q7);
        req.result = q1.result != 0 ? q1.result : q7.result;
        break;
    }
    case 1:
        send_move(&req, QV_MOTOR_REQ_MOVE1, steps < 0 ? QV_MOTOR_FULL_STEPS1 : steps);
        break;
    case 2:
        send_move(&req, QV_MOTOR_REQ_MOVE1, steps < 0 ? -QV_MOTOR_FULL_STEPS1 : -steps);
        break;
    case 3:
        send_move(&req, QV_MOTOR_REQ_MOVE2, steps < 0 ? QV_MOTOR_FULL_STEPS2 : steps);
        break;
    case 4:
        send_move(&req, QV_MOTOR_REQ_MOVE2, steps < 0 ? -QV_MOTOR_FULL_STEPS2 : -steps);
        break;
    default:
        break;
    }
    if (locked) {
        QvDevSem_UnLock(QvSem[QV_SEM_IDX_MOTOR]);
    }
    return abs(req.result);
}

int QV_DeviceSDK_Motor_Release(void)
{
    if (g_motor_fd >= 0) {
        qvio_close(g_motor_fd);
        g_motor_fd = -1;
    }
    free(g_motor_info);
    g_motor_info = nullptr;
    return 0;
}

} // extern "C"
