/* Network helpers shared inside the SDK (not exported). */
#ifndef QV_DEVICESDK_ETHPRIV_H
#define QV_DEVICESDK_ETHPRIV_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- SNTP ---- */
#define QV_NTP_PACKET_SIZE 48
/* Results of qv_sntp_check_answer. */
#define QV_SNTP_OK 0
#define QV_SNTP_BAD_LENGTH (-1) /* shorter than a full header, or 1300 bytes and more */
#define QV_SNTP_BAD_ORIGIN (-2) /* origin time is not our transmit time */
/* Checks one answer against the request that was sent; on QV_SNTP_OK the server's transmit
 * seconds as Unix time. */
int qv_sntp_check_answer(const unsigned char *answer, size_t len, const unsigned char *request, int64_t *unix_seconds);
/* The request last built by ntp_send_init (48 bytes). */
const unsigned char *qv_ntp_request(void);
/* One query of a host (IPv4, then IPv6): 0 and the time, or -1. */
int qv_linux_sntp_recv_time(time_t *result, const char *host);

/* 0 for a dotted-quad IPv4 text (inet_pton rules), else -1. */
int Qv_check_ipaddr_format(const char *ip);
/* 0 for six ':'-separated hex bytes, else -1. */
int Qv_check_mac_format(const char *mac);
/* 0 for an interface name the kernel could hold (1..15 chars, no '/', no blanks, not "." or ".."). */
int Qv_check_ifname(const char *eth);

int net_set_ifaddr(const char *eth, const char *ip);
int net_set_netmask(const char *eth, const char *mask);
int net_ipv6_mac_make_addr(const char *eth, char *out);
int net_get_ifaddr_v6(const char *eth, int kind, char *addr, int *prefix);
int net_set_ifaddr_v6(const char *eth, const char *addr, int prefix);

/* Forget the static IPv6 configuration (the DHCPv6 start does this). */
void QvEth_ClearIpv6Static(void);

#ifdef __cplusplus
}
#endif

#endif
