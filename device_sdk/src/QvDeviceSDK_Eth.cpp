/* Wired network interfaces: addresses, gateways, name servers, MAC and link state.
 *
 * Everything goes through socket ioctls and the kernel's /proc and /sys files; the few
 * programs we need (ip) are started with an argument vector, never through a shell,
 * and every address that reaches a program or a file is checked with inet_pton first. */
#include "QvDeviceSDK_Eth.h"

#include "QvDeviceSDK_EthPriv.h"
#include "QvDeviceSDK_init.h"
#include "qvdev_board.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <string>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kResolvConf[] = "/mnt/usr/etc/resolv.conf";
const char kProcRoute[] = "/proc/net/route";
const char kProcIfInet6[] = "/proc/net/if_inet6";
const char kProcIpv6Route[] = "/proc/net/ipv6_route";

constexpr int kSlotLen = 128;
constexpr int kMaxV6Addrs = 6;

/* Per-process network state. */
int g_state_init = -1;
char g_dns[4][kSlotLen];

struct Ipv6Static {
    char addr[128];
    char gateway[128];
    int32_t prefix;
    int32_t is_static;
};
static_assert(sizeof(Ipv6Static) == 264, "IPv6 static block is 264 bytes");
Ipv6Static g_v6;

QvNetInfo *g_net_info = nullptr;

static_assert(sizeof(QvEthIfInfo) == 140, "interface entry is 140 bytes");
static_assert(offsetof(QvEthIfInfo, link) == 136, "link state follows the four texts");
static_assert(sizeof(QvNetInfo) == 564, "interface table is 564 bytes");

void init_state()
{
    if (g_state_init < 0) {
        memset(g_dns, 0, sizeof(g_dns));
        g_state_init = 0;
    }
}

/* Fills an interface request; false when the name cannot be an interface name. */
bool fill_ifreq(struct ifreq *ifr, const char *eth)
{
    if (Qv_check_ifname(eth) != 0) {
        return false;
    }
    memset(ifr, 0, sizeof(*ifr));
    strncpy(ifr->ifr_name, eth, IFNAMSIZ - 1);
    return true;
}

void copy_text(char *dst, size_t dst_size, const char *src)
{
    snprintf(dst, dst_size, "%s", src);
}

bool is_valid_ipv6(const char *text)
{
    struct in6_addr a;
    return text != nullptr && inet_pton(AF_INET6, text, &a) == 1;
}

/* Reads the EUI-64 interface identifier of an interface's MAC into id[8]. */
int make_eui64(const char *eth, unsigned char id[8])
{
    struct ifreq ifr;
    if (!fill_ifreq(&ifr, eth)) {
        QVDEV_ERR("mac ioctl error/n");
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        QVDEV_ERR("QV_DeviceSDK_Eth_GetHwaddr socket err");
        return -1;
    }
    int rc = ioctl(fd, SIOCGIFHWADDR, &ifr);
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("mac ioctl error/n");
        return -1;
    }
    const unsigned char *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    id[0] = m[0] ^ 0x02;
    id[1] = m[1];
    id[2] = m[2];
    id[3] = 0xFF;
    id[4] = 0xFE;
    id[5] = m[3];
    id[6] = m[4];
    id[7] = m[5];
    return 0;
}

/* Reads the DHCPv6 lease address left by the client's script; empty when absent. */
void read_dhcpv6_addr(const char *eth, char *out, size_t size)
{
    out[0] = '\0';
    char path[64];
    snprintf(path, sizeof(path), "/tmp/dhcpv6_%s", eth);
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        QVDEV_ERR("not found dhcp tmp addr!!");
        return;
    }
    char buf[129];
    size_t n = fread(buf, 1, 128, fp);
    fclose(fp);
    buf[n] = '\0';
    size_t len = strlen(buf);
    if (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) {
        buf[len - 1] = '\0';
    }
    copy_text(out, size, buf);
}

bool same_ipv6(const char *a, const char *b)
{
    struct in6_addr x, y;
    if (inet_pton(AF_INET6, a, &x) == 1 && inet_pton(AF_INET6, b, &y) == 1) {
        return memcmp(&x, &y, sizeof(x)) == 0;
    }
    return strcmp(a, b) == 0;
}

/* Rewrites the resolver file's head from the name-server slots.
 * first_slot is 0 (IPv4 servers, lines 1-2) or 2 (IPv6 servers, lines 3-4).
 * The new text is built in memory and replaces the file in one rename (temporary file in the
 * same folder, flushed first): other processes rewriting it at the same time, a full disk or
 * a power cut leave the old or a new file whole, never a mix or a truncated one. */
int rewrite_resolv(int first_slot)
{
    std::string text;
    FILE *in = fopen(kResolvConf, "r");
    if (in == nullptr && errno != ENOENT) {
        QVDEV_ERR("%s open err\n", kResolvConf);
        return -1;
    }
    if (in == nullptr) {
        /* First creation: one "nameserver" line per slot, in slot order. */
        for (int i = 0; i < 4; ++i) {
            text += g_dns[i][0] != '\0' ? std::string("nameserver ") + g_dns[i] + "\n" : std::string("nameserver\n");
        }
    } else {
        char line[256];
        for (int i = 0; i < 4; ++i) {
            bool have = fgets(line, sizeof(line), in) != nullptr;
            if (i == first_slot || i == first_slot + 1) {
                if (g_dns[i][0] != '\0') {
                    text += std::string("nameserver ") + g_dns[i];
                }
                text += "\n";
            } else if (have) {
                text += line;
                size_t len = strlen(line);
                if (len == 0 || line[len - 1] != '\n') {
                    text += "\n";
                }
            } else {
                text += "\n"; /* keep the four-line head even for a short file */
            }
        }
        size_t n;
        while ((n = fread(line, 1, sizeof(line), in)) > 0) {
            text.append(line, n);
        }
        bool read_err = ferror(in) != 0;
        fclose(in);
        if (read_err) {
            QVDEV_ERR("%s read err\n", kResolvConf);
            return -1;
        }
    }
    if (qvio_replace_file(kResolvConf, text.data(), text.size(), 0644) != 0) {
        QVDEV_ERR("%s write err\n", kResolvConf);
        return -1;
    }
    return 0;
}

int set_ipv4_by_ioctl(const char *eth, const char *text, unsigned long request, const char *what)
{
    struct ifreq ifr;
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof(sin));
    sin.sin_family = AF_INET;
    if (!fill_ifreq(&ifr, eth) || text == nullptr || inet_pton(AF_INET, text, &sin.sin_addr) != 1) {
        QVDEV_ERR("%s", what);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        QVDEV_ERR("socket error");
        return -1;
    }
    memcpy(&ifr.ifr_addr, &sin, sizeof(sin));
    int rc = ioctl(fd, request, &ifr);
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("%s", what);
        return -1;
    }
    return 0;
}

int send_ipv4_default_route(unsigned long request, const char *eth, uint32_t gateway)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        QVDEV_ERR("socket error");
        return -1;
    }
    struct rtentry rt;
    memset(&rt, 0, sizeof(rt));
    auto *dst = reinterpret_cast<struct sockaddr_in *>(&rt.rt_dst);
    auto *gw = reinterpret_cast<struct sockaddr_in *>(&rt.rt_gateway);
    auto *mask = reinterpret_cast<struct sockaddr_in *>(&rt.rt_genmask);
    dst->sin_family = AF_INET;
    gw->sin_family = AF_INET;
    gw->sin_addr.s_addr = gateway;
    mask->sin_family = AF_INET;
    rt.rt_flags = RTF_UP | RTF_GATEWAY;
    char dev[IFNAMSIZ] = {0};
    if (eth != nullptr) {
        strncpy(dev, eth, IFNAMSIZ - 1);
        rt.rt_dev = dev;
    }
    int rc = ioctl(fd, request, &rt);
    close(fd);
    return rc;
}

/* The kernel's IPv6 address request (Ipv6IfReq of <linux/ipv6.h>, which clashes
 * with the C library's headers). */
struct Ipv6IfReq {
    struct in6_addr ifr6_addr;
    uint32_t ifr6_prefixlen;
    int32_t ifr6_ifindex;
};
static_assert(sizeof(Ipv6IfReq) == 24, "in6_ifreq layout");

/* One parsed line of /proc/net/if_inet6 for the interface. */
struct V6Addr {
    char text[INET6_ADDRSTRLEN];
    int prefix;
    int kind;
};

} // namespace

extern "C" {

/* ---------------------------------------------------------------- checks */

int Qv_check_ipaddr_format(const char *ip)
{
    struct in_addr a;
    if (ip == nullptr || inet_pton(AF_INET, ip, &a) != 1) {
        return -1;
    }
    return 0;
}

int Qv_check_mac_format(const char *mac)
{
    if (mac == nullptr) {
        return -1;
    }
    /* Six groups of one or two hex digits separated by ':' and nothing else. */
    const char *p = mac;
    for (int group = 0; group < 6; ++group) {
        int digits = 0;
        while (isxdigit(static_cast<unsigned char>(*p)) && digits < 3) {
            ++p;
            ++digits;
        }
        if (digits == 0 || digits > 2) {
            return -1;
        }
        if (group < 5) {
            if (*p != ':') {
                return -1;
            }
            ++p;
        }
    }
    return *p == '\0' ? 0 : -1;
}

int Qv_check_ifname(const char *eth)
{
    if (eth == nullptr || eth[0] == '\0' || strlen(eth) >= IFNAMSIZ) {
        return -1;
    }
    if (strcmp(eth, ".") == 0 || strcmp(eth, "..") == 0) {
        return -1;
    }
    for (const char *p = eth; *p != '\0'; ++p) {
        if (*p == '/' || *p == ':' || isspace(static_cast<unsigned char>(*p))) {
            return -1;
        }
    }
    return 0;
}

/* ------------------------------------------------------------ main name */

const char *QV_DeviceSDK_Eth_Init(void)
{
    init_state();
    return qvdev_board_main_iface(static_cast<uint32_t>(QvDeviceSDK_VerUsed));
}

QvNetInfo *QV_DeviceSDK_Eth_Init2(void)
{
    init_state();
    if (g_net_info == nullptr) {
        g_net_info = static_cast<QvNetInfo *>(calloc(1, sizeof(QvNetInfo)));
        if (g_net_info == nullptr) {
            QVDEV_ERR("gNetInfo malloc err");
            return nullptr;
        }
    }
    g_net_info->count = qvdev_board_wired_ifaces(static_cast<uint32_t>(QvDeviceSDK_VerUsed));
    for (int i = 0; i < g_net_info->count; ++i) {
        QvEthIfInfo *e = &g_net_info->entry[i];
        memcpy(e->name, "eth", 3);
        e->name[3] = static_cast<char>('0' + i);
        e->name[4] = '\0';
        e->link = QV_DeviceSDK_Eth_Link_Statu2(e->name);
        int len = 0;
        QV_DeviceSDK_Eth_GetHwaddr2(e->name, e->mac, &len);
        QV_DeviceSDK_Eth_GetIpconfig(e->name, e->ipaddr, e->netmask, e->gateway);
    }
    return g_net_info;
}

/* ------------------------------------------------------------------ IPv4 */

void QV_DeviceSDK_Eth_GetIpconfig(const char *eth, char *ipaddr, char *netmask, char *gateway)
{
    if (eth == nullptr || ipaddr == nullptr || netmask == nullptr || gateway == nullptr) {
        return;
    }
    struct ifreq ifr;
    if (!fill_ifreq(&ifr, eth)) {
        QVDEV_ERR("get %s ipaddr err\n", eth);
        return;
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        QVDEV_ERR("socket error");
        return;
    }
    char text[INET_ADDRSTRLEN];
    if (ioctl(fd, SIOCGIFADDR, &ifr) < 0) {
        QVDEV_ERR("get %s ipaddr err\n", eth);
        close(fd);
        return;
    }
    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_addr)->sin_addr, text, sizeof(text));
    copy_text(ipaddr, 32, text);
    if (ioctl(fd, SIOCGIFNETMASK, &ifr) < 0) {
        QVDEV_ERR("SIOCGIFADDR socket failed ");
        close(fd);
        return;
    }
    inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&ifr.ifr_netmask)->sin_addr, text, sizeof(text));
    copy_text(netmask, 32, text);
    close(fd);

    uint32_t gw = net_get_gateway_byname(eth);
    if (gw != 0) {
        struct in_addr a;
        a.s_addr = gw;
        inet_ntop(AF_INET, &a, text, sizeof(text));
        copy_text(gateway, 32, text);
    }
}

int net_set_ifaddr(const char *eth, const char *ip)
{
    return set_ipv4_by_ioctl(eth, ip, SIOCSIFADDR, "net_set_ifaddr: ioctl SIOCSIFADDR");
}

int net_set_netmask(const char *eth, const char *mask)
{
    return set_ipv4_by_ioctl(eth, mask, SIOCSIFNETMASK, "net_set_netmask: ioctl SIOCSIFNETMASK");
}

int QV_DeviceSDK_Eth_SetIpconfig(const char *eth, const char *ipaddr, const char *netmask, const char *gateway)
{
    if (eth == nullptr) {
        QVDEV_ERR("pEth para err ");
        return -1;
    }
    if (ipaddr != nullptr) {
        if (Qv_check_ipaddr_format(ipaddr) != 0) {
            QVDEV_ERR("ip para err ");
            return -2;
        }
        if (net_set_ifaddr(eth, ipaddr) != 0) {
            QVDEV_ERR("net_set_ifaddr err");
            return -2;
        }
    }
    if (netmask != nullptr) {
        if (Qv_check_ipaddr_format(netmask) != 0) {
            QVDEV_ERR("netmask para err ");
            return -3;
        }
        if (net_set_netmask(eth, netmask) != 0) {
            QVDEV_ERR("net_set_netmask err");
            return -3;
        }
    }
    if (gateway != nullptr) {
        if (Qv_check_ipaddr_format(gateway) != 0) {
            QVDEV_ERR("gateway para err ");
            return -4;
        }
        if (net_set_gateway_byname(eth, gateway) != 0) {
            QVDEV_ERR("net_set_gateway_byname err");
            return -4;
        }
    }
    return 0;
}

int net_search_gateway(const char *line, uint32_t *gateway)
{
    if (line == nullptr || gateway == nullptr) {
        return -1;
    }
    char iface[16];
    unsigned long dest = 0;
    unsigned long gw = 0;
    unsigned int flags = 0;
    if (sscanf(line, "%15s\t%08lX\t%08lX\t%8X\t", iface, &dest, &gw, &flags) != 4) {
        return -1;
    }
    if ((flags & (RTF_UP | RTF_GATEWAY)) == (RTF_UP | RTF_GATEWAY)) {
        *gateway = static_cast<uint32_t>(gw);
        return 0;
    }
    return -1;
}

namespace {
/* True when the first field of a /proc/net/route line is exactly the interface name. */
bool route_line_is_for(const char *line, const char *eth)
{
    size_t n = strlen(eth);
    return strncmp(line, eth, n) == 0 && (line[n] == '\t' || line[n] == ' ');
}
} // namespace

uint32_t net_get_gateway_byname(const char *eth)
{
    if (eth == nullptr) {
        return 0;
    }
    FILE *fp = fopen(kProcRoute, "r");
    if (fp == nullptr) {
        QVDEV_ERR("INET (IPv4) not configured in this system.");
        return 0;
    }
    char line[131];
    uint32_t result = 0;
    if (fgets(line, sizeof(line), fp) != nullptr) { /* heading */
        while (fgets(line, sizeof(line), fp) != nullptr) {
            uint32_t gw = 0;
            if (route_line_is_for(line, eth) && net_search_gateway(line, &gw) == 0) {
                result = gw;
                break;
            }
        }
    }
    fclose(fp);
    return result;
}

int net_add_gateway_byname(const char *eth, uint32_t gateway)
{
    if (send_ipv4_default_route(SIOCADDRT, eth, gateway) < 0) {
        QVDEV_ERR("net_add_gateway: ioctl SIOCADDRT");
        return -1;
    }
    return 0;
}

int net_del_gateway(uint32_t gateway)
{
    if (send_ipv4_default_route(SIOCDELRT, nullptr, gateway) < 0) {
        QVDEV_ERR("net_del_gateway: ioctl SIOCDELRT");
        return -1;
    }
    return 0;
}

int net_set_gateway_byname(const char *eth, const char *gateway)
{
    struct in_addr gw;
    if (Qv_check_ifname(eth) != 0 || gateway == nullptr || inet_pton(AF_INET, gateway, &gw) != 1) {
        return -1;
    }
    FILE *fp = fopen(kProcRoute, "r");
    if (fp == nullptr) {
        QVDEV_ERR("INET (IPv4) not configured in this system.");
        return -1;
    }
    /* Collect first, delete afterwards: deleting while reading would shift the file. */
    uint32_t old[32];
    int n_old = 0;
    char line[131];
    if (fgets(line, sizeof(line), fp) != nullptr) {
        while (n_old < 32 && fgets(line, sizeof(line), fp) != nullptr) {
            uint32_t g = 0;
            if (route_line_is_for(line, eth) && net_search_gateway(line, &g) == 0) {
                old[n_old++] = g;
            }
        }
    }
    fclose(fp);
    for (int i = 0; i < n_old; ++i) {
        net_del_gateway(old[i]);
    }
    return net_add_gateway_byname(eth, gw.s_addr);
}

/* ------------------------------------------------------------------- DNS */

int QV_DeviceSDK_Eth_GetDNS(int index, char *dns)
{
    if ((index == 0 || index == 1) && dns != nullptr) {
        strcpy(dns, g_dns[index]);
    }
    return 0;
}

int QV_DeviceSDK_Eth_GetDNS_V6(int index, char *dns)
{
    if ((index == 0 || index == 1) && dns != nullptr) {
        strcpy(dns, g_dns[2 + index]);
    }
    return 0;
}

int QV_DeviceSDK_Eth_SetDNS(int index, const char *dns)
{
    if (dns == nullptr) {
        return -1;
    }
    if (index != 0 && index != 1) {
        QVDEV_ERR("serial_dns err,serial_dns = %d\n", index);
        return -1;
    }
    if (Qv_check_ipaddr_format(dns) != 0) {
        QVDEV_ERR("Qv_check_ipaddr_format err");
        return -1;
    }
    snprintf(g_dns[index], 24, "%s", dns);
    return rewrite_resolv(0);
}

int QV_DeviceSDK_Eth_SetDNS_V6(int index, const char *dns)
{
    if (dns == nullptr) {
        return -1;
    }
    if (index != 0 && index != 1) {
        QVDEV_ERR("serial_dns err,serial_dns = %d\n", index);
        return -1;
    }
    /* The text ends up in the resolver file: only a real IPv6 address may go there. */
    if (!is_valid_ipv6(dns)) {
        QVDEV_ERR("ipv6 dns format err");
        return -1;
    }
    snprintf(g_dns[2 + index], kSlotLen, "%s", dns);
    return rewrite_resolv(2);
}

/* ------------------------------------------------------------------- MAC */

void QV_DeviceSDK_Eth_GetHwaddr2(const char *eth, char *mac, int *len)
{
    if (eth == nullptr || mac == nullptr || len == nullptr) {
        return;
    }
    struct ifreq ifr;
    if (!fill_ifreq(&ifr, eth)) {
        QVDEV_ERR("mac ioctl error/n");
        return;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        QVDEV_ERR("QV_DeviceSDK_Eth_GetHwaddr socket err");
        return;
    }
    int rc = ioctl(fd, SIOCGIFHWADDR, &ifr);
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("mac ioctl error/n");
        return;
    }
    const unsigned char *m = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    *len = snprintf(mac, 32, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

void QV_DeviceSDK_Eth_GetHwaddr(char *mac, int *len)
{
    QV_DeviceSDK_Eth_GetHwaddr2("eth0", mac, len);
}

int QV_DeviceSDK_Eth_SetHwaddr2(const char *eth, const char *mac)
{
    if (eth == nullptr || mac == nullptr) {
        return -1;
    }
    if (Qv_check_mac_format(mac) != 0) {
        QVDEV_ERR("mac addr format is wrong");
        return -1;
    }
    if (Qv_check_ifname(eth) != 0) {
        QVDEV_ERR("interface name err");
        return -1;
    }
    const char *argv[] = {"ip", "link", "set", "dev", eth, "address", mac, nullptr};
    return qvio_run_argv(argv) < 0 ? -1 : 0;
}

int QV_DeviceSDK_Eth_SetHwaddr(const char *mac)
{
    return QV_DeviceSDK_Eth_SetHwaddr2("eth0", mac);
}

/* ------------------------------------------------------------------ link */

int QV_DeviceSDK_Eth_Link_Statu2(const char *eth)
{
    if (eth == nullptr) {
        return 0;
    }
    if (Qv_check_ifname(eth) != 0) {
        QVDEV_ERR("QV_DeviceSDK_Eth_Link_Statu open err");
        return 0;
    }
    char path[64];
    snprintf(path, sizeof(path), "/sys/class/net/%s/carrier", eth);
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        QVDEV_ERR("QV_DeviceSDK_Eth_Link_Statu open err");
        return 0;
    }
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    return (n == 1 && c == '1') ? 1 : 0;
}

int QV_DeviceSDK_Eth_Link_Statu(void)
{
    return QV_DeviceSDK_Eth_Link_Statu2("eth0");
}

int QV_DeviceSDK_Eth_Set_Priority(const char *eth, const char *gateway, int priority)
{
    (void)priority;
    if (eth == nullptr || Qv_check_ifname(eth) != 0) {
        return -1;
    }
    char path[64];
    snprintf(path, sizeof(path), "/sys/class/net/%s", eth);
    if (access(path, F_OK) != 0) {
        QVDEV_ERR("%s not exist\n", path);
        return -1;
    }
    if (gateway != nullptr && Qv_check_ipaddr_format(gateway) != 0) {
        QVDEV_ERR("gateway para err ");
        return -1;
    }
    const char *del[] = {"ip", "route", "del", "default", nullptr};
    qvio_run_argv(del);
    int status;
    if (gateway != nullptr) {
        const char *add[] = {"ip", "route", "add", "default", "via", gateway, "dev", eth, nullptr};
        status = qvio_run_argv(add);
    } else {
        const char *add[] = {"ip", "route", "add", "default", "dev", eth, nullptr};
        status = qvio_run_argv(add);
    }
    return qvio_exit_ok(status);
}

/* ------------------------------------------------------------------ IPv6 */

int net_ipv6_mac_make_addr(const char *eth, char *out)
{
    unsigned char id[8];
    if (out == nullptr || make_eui64(eth, id) != 0) {
        return -1;
    }
    sprintf(out, "%02x%02x:%02x%02x:%02x%02x:%02x%02x", id[0], id[1], id[2], id[3], id[4], id[5], id[6], id[7]);
    return 0;
}

int net_get_ifaddr_v6(const char *eth, int kind, char *addr, int *prefix)
{
    if (eth == nullptr || addr == nullptr || prefix == nullptr) {
        return -1;
    }
    FILE *fp = fopen(kProcIfInet6, "r");
    if (fp == nullptr) {
        QVDEV_ERR("net_get_ifaddr_v6 fopen error");
        return -1;
    }
    V6Addr found[kMaxV6Addrs];
    int n = 0;
    char line[256];
    while (n < kMaxV6Addrs && fgets(line, sizeof(line), fp) != nullptr) {
        char g[8][5];
        unsigned int index, plen, scope, flags;
        char name[21];
        if (sscanf(line, "%4s%4s%4s%4s%4s%4s%4s%4s %08x %02x %02x %02x %20s", g[0], g[1], g[2], g[3], g[4], g[5],
                   g[6], g[7], &index, &plen, &scope, &flags, name) != 13) {
            continue;
        }
        if (strcmp(name, eth) != 0 || (scope & 0xF0) != 0) {
            continue;
        }
        char full[48];
        snprintf(full, sizeof(full), "%s:%s:%s:%s:%s:%s:%s:%s", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
        struct in6_addr a;
        if (inet_pton(AF_INET6, full, &a) != 1 || inet_ntop(AF_INET6, &a, found[n].text, sizeof(found[n].text)) == nullptr) {
            QVDEV_ERR("getnameinfo error");
            continue;
        }
        found[n].prefix = static_cast<int>(plen);
        found[n].kind = 0;
        ++n;
    }
    fclose(fp);

    /* Class each address: SLAAC when its interface identifier is the MAC's EUI-64,
     * DHCPv6 when it is the lease the client wrote down, manual otherwise. */
    unsigned char eui[8];
    if (n > 0) {
        if (make_eui64(eth, eui) != 0) {
            QVDEV_ERR("net_ipv6_mac_make_addr error !!");
        } else {
            char dhcp[129];
            read_dhcpv6_addr(eth, dhcp, sizeof(dhcp));
            for (int i = 0; i < n; ++i) {
                struct in6_addr a;
                inet_pton(AF_INET6, found[i].text, &a);
                if (memcmp(a.s6_addr + 8, eui, 8) == 0) {
                    found[i].kind = QV_IPV6_KIND_SLAAC;
                } else if (dhcp[0] != '\0' && same_ipv6(found[i].text, dhcp)) {
                    found[i].kind = QV_IPV6_KIND_DHCP;
                } else {
                    found[i].kind = QV_IPV6_KIND_MANUAL;
                }
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (found[i].kind == kind) {
            strcpy(addr, found[i].text);
            *prefix = found[i].prefix;
            return 0;
        }
    }
    strcpy(addr, "::");
    return -1;
}

namespace {
int v6_socket_and_index(const char *eth, int *index)
{
    struct ifreq ifr;
    if (!fill_ifreq(&ifr, eth)) {
        QVDEV_ERR("ioctl SIOCGIFINDEX error");
        return -1;
    }
    int fd = socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0) {
        QVDEV_ERR("socket error");
        return -1;
    }
    if (ioctl(fd, SIOCGIFINDEX, &ifr) < 0) {
        QVDEV_ERR("ioctl SIOCGIFINDEX error");
        close(fd);
        return -1;
    }
    *index = ifr.ifr_ifindex;
    return fd;
}
} // namespace

int net_set_ifaddr_v6(const char *eth, const char *addr, int prefix)
{
    Ipv6IfReq req;
    memset(&req, 0, sizeof(req));
    if (addr == nullptr || inet_pton(AF_INET6, addr, &req.ifr6_addr) != 1) {
        return -1;
    }
    int index = 0;
    int fd = v6_socket_and_index(eth, &index);
    if (fd < 0) {
        return -1;
    }
    char old[128];
    int old_prefix = 0;
    if (net_get_ifaddr_v6(eth, QV_IPV6_KIND_MANUAL, old, &old_prefix) == 0) {
        Ipv6IfReq del;
        memset(&del, 0, sizeof(del));
        inet_pton(AF_INET6, old, &del.ifr6_addr);
        del.ifr6_prefixlen = static_cast<uint32_t>(old_prefix);
        del.ifr6_ifindex = index;
        if (ioctl(fd, SIOCDIFADDR, &del) < 0) {
            QVDEV_ERR("net_get_ifaddr_v6: ioctl SIOCDIFADDR");
            close(fd);
            return -1;
        }
    }
    req.ifr6_prefixlen = static_cast<uint32_t>(prefix);
    req.ifr6_ifindex = index;
    int rc = ioctl(fd, SIOCSIFADDR, &req);
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("net_set_ifaddr_v6: ioctl SIOCSIFADDR");
        return -1;
    }
    return 0;
}

int net_get_ipv6_gateway(const char *eth, int kind, char *out, int size)
{
    if (eth == nullptr || out == nullptr || size <= 32) {
        return -1;
    }
    snprintf(out, static_cast<size_t>(size), "::");
    if (kind != QV_IPV6_KIND_MANUAL) {
        return 0;
    }
    FILE *fp = fopen(kProcIpv6Route, "r");
    if (fp == nullptr) {
        return -1;
    }
    char line[256];
    int rc = -1;
    while (fgets(line, sizeof(line), fp) != nullptr) {
        char dst[33], hop[33], dev[21];
        unsigned int dst_len, src_len, metric, ref, use, flags;
        if (sscanf(line, "%32s%x%*s%x%32s%x%x%x%x%20s", dst, &dst_len, &src_len, hop, &metric, &ref, &use, &flags,
                   dev) != 9) {
            continue;
        }
        if (strcmp(dev, eth) != 0 || (flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY) || strlen(hop) != 32) {
            continue;
        }
        char full[40];
        int pos = 0;
        for (int i = 0; i < 8; ++i) {
            pos += snprintf(full + pos, sizeof(full) - static_cast<size_t>(pos), i ? ":%.4s" : "%.4s", hop + 4 * i);
        }
        struct in6_addr a;
        char text[INET6_ADDRSTRLEN];
        if (inet_pton(AF_INET6, full, &a) == 1 && inet_ntop(AF_INET6, &a, text, sizeof(text)) != nullptr) {
            snprintf(out, static_cast<size_t>(size), "%s", text);
            rc = 0;
        }
        break;
    }
    fclose(fp);
    return rc;
}

int net_set_ipv6_gateway(const char *eth, const char *gateway)
{
    struct in6_addr gw;
    if (eth == nullptr || gateway == nullptr || inet_pton(AF_INET6, gateway, &gw) != 1) {
        return -1;
    }
    int index = 0;
    int fd = v6_socket_and_index(eth, &index);
    if (fd < 0) {
        return -1;
    }
    struct in6_rtmsg rt;
    memset(&rt, 0, sizeof(rt));
    rt.rtmsg_dst_len = 0;
    rt.rtmsg_flags = RTF_UP | RTF_GATEWAY;
    rt.rtmsg_metric = 1;
    rt.rtmsg_ifindex = index;

    /* Remove the default routes this interface has; a bounded loop, so a route the
     * kernel keeps reporting can never spin us for ever. */
    char old[INET6_ADDRSTRLEN + 8];
    for (int guard = 0; guard < 16 && net_get_ipv6_gateway(eth, QV_IPV6_KIND_MANUAL, old, sizeof(old)) == 0; ++guard) {
        if (inet_pton(AF_INET6, old, &rt.rtmsg_gateway) != 1 || ioctl(fd, SIOCDELRT, &rt) < 0) {
            break;
        }
    }
    rt.rtmsg_gateway = gw;
    int rc = ioctl(fd, SIOCADDRT, &rt);
    int err = errno;
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("ioctl(SIOCADDRT) error in set_default_route\n: %s\n", strerror(err));
        return -1;
    }
    return 0;
}

int QV_DeviceSDK_Eth_SetIpconfig_V6(const char *eth, const char *ipaddr, int prefix, const char *gateway)
{
    if (eth == nullptr || ipaddr == nullptr || gateway == nullptr) {
        return -1;
    }
    struct in6_addr a;
    if (inet_pton(AF_INET6, ipaddr, &a) != 1) {
        QVDEV_ERR("%s cannot parse addr!\n", ipaddr);
        return -1;
    }
    const unsigned char *b = a.s6_addr;
    bool link_local = b[0] == 0xFE && (b[1] & 0xC0) == 0x80;
    bool site_local = b[0] == 0xFE && (b[1] & 0xC0) == 0xC0;
    if (link_local || site_local || b[0] == 0xFF) {
        QVDEV_ERR("%s is not global addr!\n", ipaddr);
        return -1;
    }
    printf("%s is global addr!\n", ipaddr);
    if (strcmp(ipaddr, g_v6.addr) != 0 || prefix != g_v6.prefix) {
        if (net_set_ifaddr_v6(eth, ipaddr, prefix) != 0) {
            QVDEV_ERR("net_set_ifaddr_v6 err");
            return -1;
        }
        copy_text(g_v6.addr, sizeof(g_v6.addr), ipaddr);
        g_v6.prefix = prefix;
    }
    if (strcmp(gateway, g_v6.gateway) != 0) {
        if (net_set_ipv6_gateway(eth, gateway) != 0) {
            QVDEV_ERR("net_set_ipv6_gateway err");
            return -1;
        }
        copy_text(g_v6.gateway, sizeof(g_v6.gateway), gateway);
    }
    g_v6.is_static = 1;
    return 0;
}

void QV_DeviceSDK_Eth_GetIpconfig_V6(const char *eth, int kind, char *ipaddr, int *prefix, char *gateway)
{
    if (eth == nullptr || ipaddr == nullptr || prefix == nullptr || gateway == nullptr) {
        return;
    }
    net_get_ifaddr_v6(eth, kind, ipaddr, prefix);
    if (kind == QV_IPV6_KIND_MANUAL && g_v6.is_static == 1) {
        strcpy(gateway, g_v6.gateway);
    } else {
        net_get_ipv6_gateway(eth, kind, gateway, 128);
    }
}

void QvEth_ClearIpv6Static(void)
{
    memset(&g_v6, 0, sizeof(g_v6));
}

} // extern "C"
