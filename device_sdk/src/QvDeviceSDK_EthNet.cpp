/* Network services of the Ethernet family: DHCP clients, SNTP time and the source-address filter.
 *
 * Programs are started with an argument vector (no shell), after the interface name or address
 * has been checked, so no text from a caller can become a command. SNTP answers count only
 * when they come from the server and port that were asked and echo our transmit time. */
#include "QvDeviceSDK_Eth.h"

#include "QvDeviceSDK_EthPriv.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

/* These services log under the family's own module name. */
#define NET_ERR(...) qvdev_log(QVDEV_LOG_ERR, "QvDeviceSDK_Eth.cpp", __func__, __LINE__, __VA_ARGS__)

namespace {

constexpr uint32_t kNtpEpochOffset = 2208988800u; /* seconds from 1900 to 1970 */
constexpr int kNtpPort = 123;
constexpr int kNtpAnswerWaitMs = 1000;
constexpr size_t kNtpAnswerMax = 1300;
constexpr long kNtpMaxDisagreement = 6; /* seconds between two answers that still agree */
constexpr char kNtpRefFile[] = "/mnt/usr/etc/ntp_ref_servers";
constexpr char kNtpRefDefault1[] = "0.pool.ntp.org";
constexpr char kNtpRefDefault2[] = "1.pool.ntp.org";
constexpr char kDhcpConf6[] = "/usr/share/udhcpc/dhclient.conf";
constexpr char kDhcpScript6[] = "/usr/share/udhcpc/dhclient-script";

/* The request of this process, rebuilt before every send. */
unsigned char g_ntp_request[QV_NTP_PACKET_SIZE];

void pid_file_of(const char *eth, char *buf, size_t size)
{
    snprintf(buf, size, "/tmp/udhcpc_%s.pid", eth);
}

void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

uint32_t get_be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

/* The two reference servers from the settings file (one host name a line), else the defaults. */
void ref_servers(char first[256], char second[256])
{
    snprintf(first, 256, "%s", kNtpRefDefault1);
    snprintf(second, 256, "%s", kNtpRefDefault2);
    FILE *f = fopen(kNtpRefFile, "r");
    if (f == nullptr) {
        return;
    }
    char line[256];
    char *out[2] = {first, second};
    for (int i = 0; i < 2 && fgets(line, sizeof line, f) != nullptr; ++i) {
        line[strcspn(line, " \t\r\n")] = '\0';
        if (line[0] != '\0') {
            snprintf(out[i], 256, "%s", line);
        }
    }
    fclose(f);
}

bool same_peer(const sockaddr_storage &a, socklen_t alen, const sockaddr *b)
{
    if (a.ss_family != b->sa_family) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        const auto *x = reinterpret_cast<const sockaddr_in *>(&a);
        const auto *y = reinterpret_cast<const sockaddr_in *>(b);
        return alen >= sizeof(sockaddr_in) && x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    const auto *x = reinterpret_cast<const sockaddr_in6 *>(&a);
    const auto *y = reinterpret_cast<const sockaddr_in6 *>(b);
    return alen >= sizeof(sockaddr_in6) && x->sin6_port == y->sin6_port &&
           memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
}

long elapsed_ms(const timespec &since)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

/* One query over one address family. 0 and the time; 1 when the family should be tried next
 * (not resolved, no answer in time, answer refused); -1 when the socket cannot be made. */
int sntp_query_family(int family, const char *host, time_t *out)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
        return 1;
    }
    sockaddr_storage server;
    memset(&server, 0, sizeof server);
    memcpy(&server, res->ai_addr, res->ai_addrlen);
    socklen_t server_len = res->ai_addrlen;
    freeaddrinfo(res);
    if (family == AF_INET) {
        reinterpret_cast<sockaddr_in *>(&server)->sin_port = htons(kNtpPort);
    } else {
        reinterpret_cast<sockaddr_in6 *>(&server)->sin6_port = htons(kNtpPort);
    }
    int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        printf("ntp socket\n");
        fflush(stdout);
        return -1;
    }
    ntp_send_init();
    unsigned char request[QV_NTP_PACKET_SIZE];
    memcpy(request, g_ntp_request, sizeof request);
    if (sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&server), server_len) < 0) {
        close(fd);
        return 1;
    }
    /* Wait for an answer from the server we asked that echoes our request; anything else that
     * arrives meanwhile is dropped without ending the wait. */
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int result = 1;
    for (;;) {
        long left = kNtpAnswerWaitMs - elapsed_ms(start);
        pollfd p = {fd, POLLIN, 0};
        int r = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            printf("ntp timeout...\n");
            fflush(stdout);
            break;
        }
        unsigned char answer[kNtpAnswerMax];
        sockaddr_storage from;
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0 || !same_peer(from, from_len, reinterpret_cast<sockaddr *>(&server))) {
            continue;
        }
        int64_t t = 0;
        if (qv_sntp_check_answer(answer, static_cast<size_t>(n), request, &t) == 0) {
            *out = static_cast<time_t>(t);
            result = 0;
            break;
        }
    }
    close(fd);
    return result;
}

int sntp_query(time_t *out, const char *host)
{
    if (out == nullptr || host == nullptr) {
        return -1;
    }
    int rc = sntp_query_family(AF_INET, host, out);
    if (rc <= 0) {
        return rc;
    }
    return sntp_query_family(AF_INET6, host, out) == 0 ? 0 : -1;
}

long diff_seconds(time_t a, time_t b)
{
    return a > b ? static_cast<long>(a - b) : static_cast<long>(b - a);
}

}  // namespace

extern "C" {

/* ------------------------------------------------------------------ SNTP */

void ntp_send_init(void)
{
    memset(g_ntp_request, 0, sizeof g_ntp_request);
    g_ntp_request[0] = 0x1B; /* leap 0, version 3, client */
    g_ntp_request[1] = 0;    /* stratum */
    g_ntp_request[2] = 4;    /* poll */
    g_ntp_request[3] = 0xFA; /* precision -6 */
    struct timeval now;
    gettimeofday(&now, nullptr);
    uint32_t secs = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) + kNtpEpochOffset);
    put_be32(g_ntp_request + 16, secs); /* reference time, as the servers we talk to expect */
    /* Transmit time: the server echoes it as the origin time, and we accept only an answer that
     * does. Its fraction is random so that nobody but the server can predict it. */
    uint32_t frac = 0;
    if (getrandom(&frac, sizeof frac, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof frac)) {
        frac = static_cast<uint32_t>(now.tv_usec) * 4294u ^ static_cast<uint32_t>(getpid());
    }
    frac |= 1u; /* never all zero, which a server would read as "no time" */
    put_be32(g_ntp_request + 40, secs);
    put_be32(g_ntp_request + 44, frac);
}

const unsigned char *qv_ntp_request(void)
{
    return g_ntp_request;
}

int qv_sntp_check_answer(const unsigned char *answer, size_t len, const unsigned char *request, int64_t *unix_seconds)
{
    if (answer == nullptr || request == nullptr || unix_seconds == nullptr) {
        return QV_SNTP_BAD_LENGTH;
    }
    /* The time lies in bytes 40..43: a shorter answer does not carry it. */
    if (len < QV_NTP_PACKET_SIZE || len >= kNtpAnswerMax) {
        return QV_SNTP_BAD_LENGTH;
    }
    if (memcmp(answer + 24, request + 40, 8) != 0) {
        return QV_SNTP_BAD_ORIGIN;
    }
    *unix_seconds = static_cast<int64_t>(get_be32(answer + 40)) - kNtpEpochOffset;
    return QV_SNTP_OK;
}

int qv_linux_sntp_recv_time(time_t *result, const char *host)
{
    return sntp_query(result, host);
}

int QV_DeviceSDK_Eth_SNTP_Revice_Time(QvSntpTime *out, const char *server)
{
    if (out == nullptr || server == nullptr) {
        return -1;
    }
    char first[256], second[256];
    ref_servers(first, second);
    const char *ref = strcmp(server, first) == 0 ? second : first;
    time_t ref_time = 0, app1 = 0, app2 = 0, result = 0;
    if (sntp_query(&ref_time, ref) == 0) {
        if (sntp_query(&app1, server) != 0) {
            NET_ERR("app1_time qv_linux_sntp_recv_time err");
            return -1;
        }
        if (diff_seconds(app1, ref_time) >= kNtpMaxDisagreement) {
            NET_ERR("app and drv get ntp time over 5 secs");
            return -1;
        }
        result = app1;
    } else {
        NET_ERR("drv layer:%s  qv_linux_sntp_recv_time err,retry get app ntp twice\n", ref);
        if (sntp_query(&app1, server) != 0) {
            NET_ERR("app1_time qv_linux_sntp_recv_time err");
            return -1;
        }
        if (sntp_query(&app2, server) != 0) {
            NET_ERR("app2_time qv_linux_sntp_recv_time err");
            return -1;
        }
        if (diff_seconds(app1, app2) >= kNtpMaxDisagreement) {
            NET_ERR("app2_time and app1_time get ntp time over 5 secs");
            return -1;
        }
        result = app2;
    }
    struct tm tmv;
    if (localtime_r(&result, &tmv) == nullptr) {
        NET_ERR("localtime err");
        return -1;
    }
    out->year = tmv.tm_year + 1900;
    out->month = tmv.tm_mon + 1;
    out->day = tmv.tm_mday;
    out->hour = tmv.tm_hour;
    out->minute = tmv.tm_min;
    out->second = tmv.tm_sec;
    printf("%4d-%02d-%02d %02d:%02d:%02d\n", out->year, out->month, out->day, out->hour, out->minute, out->second);
    fflush(stdout);
    return 0;
}

/* ------------------------------------------------------------------ DHCP */

int QV_DeviceSDK_Eth_DhcpC_Start(const char *eth)
{
    if (eth == nullptr) {
        return -1;
    }
    if (Qv_check_ifname(eth) != 0) {
        NET_ERR("bad interface name\n");
        return -1;
    }
    char pid_file[64];
    pid_file_of(eth, pid_file, sizeof pid_file);
    int status;
    if (strcmp(eth, "wlan0") == 0) {
        const char *argv[] = {"udhcpc", "-b", "-i", eth, "-p", pid_file, "-R", nullptr};
        status = qvio_run_argv(argv);
    } else {
        const char *argv[] = {"udhcpc", "-b", "-i", eth, "-p", pid_file, "-t", "60", nullptr};
        status = qvio_run_argv(argv);
    }
    return status < 0 ? -1 : 0;
}

int QV_DeviceSDK_Eth_DhcpC_stop(const char *eth)
{
    if (eth == nullptr) {
        return 0;
    }
    if (Qv_check_ifname(eth) != 0) {
        NET_ERR("bad interface name\n");
        return -1;
    }
    char pid_file[64];
    pid_file_of(eth, pid_file, sizeof pid_file);
    FILE *f = fopen(pid_file, "r");
    if (f == nullptr) {
        NET_ERR("open %s error\n", pid_file);
        return -1;
    }
    int pid = 0;
    int got = fscanf(f, "%d", &pid);
    fclose(f);
    /* 0 and -1 would signal our own process group or every process: never a client's id. */
    if (got != 1 || pid <= 1) {
        NET_ERR("%s holds no process id\n", pid_file);
        return -1;
    }
    return kill(pid, SIGKILL) == 0 ? 0 : -1;
}

int QV_DeviceSDK_Eth_DhcpC6_Start(const char *eth)
{
    if (eth == nullptr) {
        return -1;
    }
    if (Qv_check_ifname(eth) != 0) {
        NET_ERR("bad interface name\n");
        return -1;
    }
    QvEth_ClearIpv6Static();
    QV_DeviceSDK_Eth_DhcpC6_stop(eth);
    const char *argv[] = {"dhclient", "-6", "-cf", kDhcpConf6, "-sf", kDhcpScript6, eth, nullptr};
    return qvio_start_argv(argv) == 0 ? 0 : -1;
}

int QV_DeviceSDK_Eth_DhcpC6_stop(const char *eth)
{
    if (eth == nullptr) {
        return 0;
    }
    const char *a1[] = {"killall", "dhclient", nullptr};
    const char *a2[] = {"killall", "dhclient-script", nullptr};
    qvio_run_argv(a1);
    return qvio_run_argv(a2);
}

/* ---------------------------------------------------------------- filter */

int QV_DeviceSDK_Eth_Set_NetFilter_Rules(unsigned int ipType, const char *addr, unsigned int filter_act,
                                         unsigned int filter_type)
{
    if (addr == nullptr) {
        NET_ERR("_addr err,_addr:%s\n", "(null)");
        return -1;
    }
    if (filter_act >= 3) {
        NET_ERR("_filter_act err,_filter_act = %d\n", static_cast<int>(filter_act));
        return -1;
    }
    if (filter_type >= 3) {
        NET_ERR("_filter_type err,_filter_type = %d\n", static_cast<int>(filter_type));
        return -1;
    }
    if (ipType >= 4) {
        NET_ERR("_ipType err,_ipType = %d\n", static_cast<int>(ipType));
        return -1;
    }
    if (ipType == QV_NETFILTER_IPV4) {
        if (Qv_check_ipaddr_format(addr) != 0) {
            NET_ERR("ipv4 para err");
            return -1;
        }
        if (filter_act == 0 || filter_type == 0) {
            return 0;
        }
        const char *op = filter_act == QV_NETFILTER_ADD ? "-A" : "-D";
        const char *target = filter_type == QV_NETFILTER_ACCEPT ? "ACCEPT" : "DROP";
        const char *argv[] = {"iptables", op, "INPUT", "-s", addr, "-j", target, nullptr};
        return qvio_run_argv(argv) < 0 ? -1 : 0;
    }
    if (ipType == QV_NETFILTER_MAC) {
        if (Qv_check_mac_format(addr) != 0) {
            NET_ERR("mac para err");
            return -1;
        }
    }
    return 0;
}

}  // extern "C"
