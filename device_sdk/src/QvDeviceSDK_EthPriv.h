/* Network helpers shared inside the SDK (not exported). */
#ifndef QV_DEVICESDK_ETHPRIV_H
#define QV_DEVICESDK_ETHPRIV_H

#ifdef __cplusplus
extern "C" {
#endif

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
