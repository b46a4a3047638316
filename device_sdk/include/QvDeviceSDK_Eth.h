/* Wired network interfaces: IPv4/IPv6 addresses, gateways, name servers, MAC and link state. */
#ifndef QV_DEVICESDK_ETH_H
#define QV_DEVICESDK_ETH_H

#include <stdint.h>

#include "QvDeviceSDK_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_ETH_MAX_IF 4

/* One wired interface as QV_DeviceSDK_Eth_Init2 reports it (140 bytes). */
typedef struct QvEthIfInfo {
    char name[8];
    char mac[32];
    char ipaddr[32];
    char netmask[32];
    char gateway[32];
    int32_t link;
} QvEthIfInfo;

/* The interface table (564 bytes). */
typedef struct QvNetInfo {
    int32_t count;
    QvEthIfInfo entry[QV_ETH_MAX_IF];
} QvNetInfo;

/* IPv6 address kinds. */
#define QV_IPV6_KIND_MANUAL 1
#define QV_IPV6_KIND_SLAAC 2
#define QV_IPV6_KIND_DHCP 3

QVDEVSDK_API const char *QV_DeviceSDK_Eth_Init(void);
QVDEVSDK_API QvNetInfo *QV_DeviceSDK_Eth_Init2(void);

QVDEVSDK_API void QV_DeviceSDK_Eth_GetIpconfig(const char *eth, char *ipaddr, char *netmask, char *gateway);
QVDEVSDK_API int QV_DeviceSDK_Eth_SetIpconfig(const char *eth, const char *ipaddr, const char *netmask, const char *gateway);

QVDEVSDK_API int QV_DeviceSDK_Eth_GetDNS(int index, char *dns);
QVDEVSDK_API int QV_DeviceSDK_Eth_GetDNS_V6(int index, char *dns);
QVDEVSDK_API int QV_DeviceSDK_Eth_SetDNS(int index, const char *dns);
QVDEVSDK_API int QV_DeviceSDK_Eth_SetDNS_V6(int index, const char *dns);

QVDEVSDK_API void QV_DeviceSDK_Eth_GetHwaddr(char *mac, int *len);
QVDEVSDK_API void QV_DeviceSDK_Eth_GetHwaddr2(const char *eth, char *mac, int *len);
QVDEVSDK_API int QV_DeviceSDK_Eth_SetHwaddr(const char *mac);
QVDEVSDK_API int QV_DeviceSDK_Eth_SetHwaddr2(const char *eth, const char *mac);

QVDEVSDK_API int QV_DeviceSDK_Eth_Link_Statu(void);
QVDEVSDK_API int QV_DeviceSDK_Eth_Link_Statu2(const char *eth);

QVDEVSDK_API int QV_DeviceSDK_Eth_Set_Priority(const char *eth, const char *gateway, int priority);

QVDEVSDK_API int QV_DeviceSDK_Eth_SetIpconfig_V6(const char *eth, const char *ipaddr, int prefix, const char *gateway);
QVDEVSDK_API void QV_DeviceSDK_Eth_GetIpconfig_V6(const char *eth, int kind, char *ipaddr, int *prefix, char *gateway);

/* ---- DHCP clients, SNTP time and the source-address filter ---- */

/* Time read from an SNTP server, in the process's local time. */
typedef struct QvSntpTime {
    int32_t year;   /* four digits */
    int32_t month;  /* 1..12 */
    int32_t day;    /* 1..31 */
    int32_t hour;
    int32_t minute;
    int32_t second;
} QvSntpTime;

/* ipType of a filter rule: 0 none, 1 IPv4 address, 2 IPv6 (accepted, no rule), 3 MAC (checked only). */
#define QV_NETFILTER_IPV4 1
#define QV_NETFILTER_IPV6 2
#define QV_NETFILTER_MAC 3
/* filter_act: 0 nothing, 1 add, 2 delete. filter_type: 0 nothing, 1 accept, 2 drop. */
#define QV_NETFILTER_ADD 1
#define QV_NETFILTER_DEL 2
#define QV_NETFILTER_ACCEPT 1
#define QV_NETFILTER_DROP 2

/* udhcpc for the interface (pid file /tmp/udhcpc_<if>.pid): 0 started, -1 failed or bad name. */
QVDEVSDK_API int QV_DeviceSDK_Eth_DhcpC_Start(const char *eth);
/* SIGKILL to the pid in the pid file: 0, or -1 (no file, no id in it, signal refused). */
QVDEVSDK_API int QV_DeviceSDK_Eth_DhcpC_stop(const char *eth);
/* Clears the static IPv6 settings, stops every dhclient and starts one for the interface: 0 / -1. */
QVDEVSDK_API int QV_DeviceSDK_Eth_DhcpC6_Start(const char *eth);
/* Stops every dhclient and its script: wait status of the second killall. */
QVDEVSDK_API int QV_DeviceSDK_Eth_DhcpC6_stop(const char *eth);
/* Time of a server, cross-checked with a reference server: 0 and the record, or -1. */
QVDEVSDK_API int QV_DeviceSDK_Eth_SNTP_Revice_Time(QvSntpTime *out, const char *server);
/* Adds or removes an IPv4 source-address rule of the INPUT chain: 0, or -1 for bad arguments. */
QVDEVSDK_API int QV_DeviceSDK_Eth_Set_NetFilter_Rules(unsigned int ipType, const char *addr, unsigned int filter_act,
                                                      unsigned int filter_type);
/* Rebuilds this process's NTP request from the clock. */
QVDEVSDK_API void ntp_send_init(void);

/* Lower-level helpers that other parts of the SDK use. */
QVDEVSDK_API int net_search_gateway(const char *line, uint32_t *gateway);
QVDEVSDK_API uint32_t net_get_gateway_byname(const char *eth);
QVDEVSDK_API int net_add_gateway_byname(const char *eth, uint32_t gateway);
QVDEVSDK_API int net_del_gateway(uint32_t gateway);
QVDEVSDK_API int net_set_gateway_byname(const char *eth, const char *gateway);
QVDEVSDK_API int net_get_ipv6_gateway(const char *eth, int kind, char *out, int size);
QVDEVSDK_API int net_set_ipv6_gateway(const char *eth, const char *gateway);

#ifdef __cplusplus
}
#endif

#endif
