/* Wi-Fi station on "wlan0": adapter detection and a running wpa_supplicant driven through its
 * control socket (connect, status, disconnect, reconnect watchdog). */
#ifndef QV_DEVICESDK_WIFI_H
#define QV_DEVICESDK_WIFI_H

#include <stddef.h>
#include <stdint.h>
#include <sys/un.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_WIFI_IFACE "wlan0"
#define QV_WPA_CTRL_PATH "/tmp/wpa_supplicant/wlan0"

/* Results of QvDeviceSDK_Wifi_Station_Connect. */
#define QV_WIFI_CONNECTED 0
#define QV_WIFI_NOT_FOUND 3 /* no such network after six scans */
#define QV_WIFI_WRONG_KEY 4 /* handshake failed or network disabled for a while */
/* Results of QvDeviceSDK_Wifi_Station_Status: 0 connected, 1 inactive/other, 2 connecting, 5 scanning. */
#define QV_WIFI_ST_COMPLETED 0
#define QV_WIFI_ST_INACTIVE 1
#define QV_WIFI_ST_CONNECTING 2
#define QV_WIFI_ST_SCANNING 5

/* Control connection to wpa_supplicant. */
typedef struct wpa_ctrl {
    int s;
    struct sockaddr_un local;
    struct sockaddr_un dest;
} wpa_ctrl;

/* One network found by a scan (68 bytes on the camera), in a list valid until the next scan. */
typedef struct QvWifiScanEntry {
    char ssid[34];
    int8_t level;       /* signal level as the driver reports it */
    uint8_t channel;
    char bssid[20];     /* "XX:XX:XX:XX:XX:XX" */
    uint32_t rate;      /* highest bit rate seen, bit/s */
    uint32_t security;  /* QV_WIFI_SEC_OPEN, or QV_WIFI_SEC_WPA / QV_WIFI_SEC_RSN bits */
    struct QvWifiScanEntry *next;
} QvWifiScanEntry;
#define QV_WIFI_SEC_OPEN 1
#define QV_WIFI_SEC_WPA 2
#define QV_WIFI_SEC_RSN 4

extern QVDEVSDK_API const char *WiFi_Dev_Tab[];

/* Scans on wlan0: the first network found, or NULL (failure or nothing found). */
QVDEVSDK_API QvWifiScanEntry *QvDeviceSDK_Wifi_Station_Scan(void *unused);
/* Walks a scan event stream (kernel format, extension version we_version) into a list of
 * count entries at most; frequencies become channels through freqs (num of them: {m, e, i}).
 * Returns the number of entries filled (pure). */
int qv_wifi_parse_scan(const unsigned char *stream, size_t len, int we_version, const void *freqs, int num,
                       QvWifiScanEntry *out, int count);

/* "wlan0" when a known adapter is plugged in, else NULL. */
QVDEVSDK_API const char *QvDeviceSDK_Wifi_Station_Init(void);
/* QV_WIFI_CONNECTED, QV_WIFI_NOT_FOUND, QV_WIFI_WRONG_KEY, or -1 (bad arguments, failure, time-out). */
QVDEVSDK_API int QvDeviceSDK_Wifi_Station_Connect(const char *ssid, const char *psk, int open, int arg4);
/* 0 after wpa_supplicant disabled every network, -1 otherwise. */
QVDEVSDK_API int QvDeviceSDK_Wifi_Station_DisConnect(void);
/* QV_WIFI_ST_*, or -1 when wpa_supplicant cannot be asked. */
QVDEVSDK_API int QvDeviceSDK_Wifi_Station_Status(void);
/* One watchdog step: reconnects (after a USB power cycle) when the station lost its address or traffic. */
QVDEVSDK_API int QvDeviceSDK_Wifi_protect(void);

QVDEVSDK_API int parse_id(const char *line, char *out, size_t size);
QVDEVSDK_API int check_ID_isin_table(const char **table);
QVDEVSDK_API int wpa_ctrl_open(wpa_ctrl *ctrl);
QVDEVSDK_API void wpa_ctrl_release(wpa_ctrl *ctrl);
/* 0 and *len = answer bytes; -1 error; -2 no answer within 10 s. Events ('<'...) are skipped. */
QVDEVSDK_API int wpa_ctrl_send_cmd(wpa_ctrl *ctrl, const char *cmd, size_t cmd_len, char *reply, size_t *len);
QVDEVSDK_API int wpa_ctrl_monitor_on(wpa_ctrl *ctrl);
QVDEVSDK_API int wpa_ctrl_wait_readable(wpa_ctrl *ctrl);
QVDEVSDK_API int check_wifi_station_ifr_ip_lost(void);
QVDEVSDK_API int wifi_traffic_stalled(void);

/* The station state a STATUS answer names (pure): QV_WIFI_ST_*. */
int qv_wifi_status_of(const char *answer, size_t len);
/* Receive-packet count of wlan0 in /proc/net/dev text: 0 and the count, or -1 (pure). */
int qv_wifi_rx_packets(const char *netdev, long long *rx);
/* The network name as wpa_supplicant's hex form into out (2 x len + 1 bytes): 0, or -1. */
int qv_wifi_ssid_hex(const char *ssid, char *out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
