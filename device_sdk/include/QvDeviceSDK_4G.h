/* 4G modem: detection by USB id, access-point settings, status, GPS and IMEI from the modem
 * service over System V message queues, and the NAT server address. */
#ifndef QV_DEVICESDK_4G_H
#define QV_DEVICESDK_4G_H

#include <stddef.h>
#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_4G_MSG_KEY 0x223340 /* modem service queue */
#define QV_4G_NAT_KEY 0x223360 /* NAT queue */
#define QV_4G_APN_FILE "/mnt/usr/etc/4g_apn.txt"

/* Modem message types. */
#define QV_4G_MSG_STATUS 1
#define QV_4G_MSG_IMEI_REQ 2
#define QV_4G_MSG_GPS 3
#define QV_4G_MSG_IMEI 4

/* One modem message (the queue carries the 260 bytes behind the type). */
typedef struct Qv4GMsg {
    long type;
    int32_t word; /* not used by the SDK */
    char data[256];
} Qv4GMsg;
#define QV_4G_MSG_SIZE 264 /* size callers pass to Msg_Send/Msg_Recv: 4 + the 260 queued */

/* Status record as the service posts it (100 bytes, passed through unchanged). */
typedef struct Qv4GStatus {
    int32_t signal;
    int32_t link;
    int32_t oper;
    int32_t net_state;
    uint8_t reserved[16];
    int32_t net_type;
    char iccid[64];
} Qv4GStatus;

/* Access-point settings (196 bytes), stored as they are. */
typedef struct Qv4GApn {
    char apn[64];
    char user[64];
    char password[64];
    int32_t auth;
} Qv4GApn;

/* NAT message: type 1, word 1, server address text (68 bytes queued). */
typedef struct Qv4GNatMsg {
    long type;
    int32_t word;
    char server[64];
} Qv4GNatMsg;

extern QVDEVSDK_API const char *Table_4G[];

/* 0 when a known modem is plugged in (and the queue is open), -1 otherwise. */
QVDEVSDK_API int QV_DeviceSDK_4G_Init(void);
/* Writes the APN record (NULL: nothing): 0, or -1 (queue not open, write failed). */
QVDEVSDK_API int QV_DeviceSDK_4G_Start(const Qv4GApn *apn);
QVDEVSDK_API int QV_DeviceSDK_4G_Stop(void);    /* 0 */
QVDEVSDK_API int QV_DeviceSDK_4G_Release(void); /* 0 */
/* Latest status (100 bytes): 0, or -1 (NULL, queue not open). */
QVDEVSDK_API int QV_DeviceSDK_4G_GetInfo(void *status);
/* Latest GPS sentences (256 bytes: GGA, VTG): 0, or -1. */
QVDEVSDK_API int QV_DeviceSDK_4G_GetGpsInfo(void *gps);
/* IMEI answered to an earlier request (empty when none yet): 0, or -1 for NULL. */
QVDEVSDK_API int QV_DeviceSDK_4G_GetImei(char *imei, int size);
/* Name servers behind the first two lines of the resolver file, 24 bytes each (at most
 * QV_4G_MAX_DNS): their count, or -1. */
#define QV_4G_MAX_DNS 8
QVDEVSDK_API int QV_DeviceSDK_4G_Get_Dns(char (*dns)[24]);
/* Hands a server address to the modem service for NAT: 0 or -1. */
QVDEVSDK_API int QV_DeviceSDK_NetIf_NatRule_Config(const char *server);

QVDEVSDK_API int Msg_Send(int qid, void *msg, int size, long type);
QVDEVSDK_API int Msg_Recv(int qid, void *msg, int size, long type);
QVDEVSDK_API int msg_queue_open(int key);
/* 1 when lsusb lists an id of the table, else -1. */
QVDEVSDK_API int find_4g_modem(const char **table);
/* The "vvvv:pppp" id of an lsusb line: 0, or -1. */
QVDEVSDK_API int usb_id_of_line(const char *line, char *out, size_t size);
/* 1 when an lsusb line's id is one of the ids of the table, else -1 (pure). */
int qv_usb_ids_match(const char *lsusb_output, const char **table);

#ifdef __cplusplus
}
#endif

#endif
