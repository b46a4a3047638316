/* Wi-Fi station: wpa_supplicant's control socket. The network name always travels in hex and
 * the pass phrase quoted after a check for printable characters, so no text of the caller can
 * add a command or a setting. */
#include "QvDeviceSDK_Wifi.h"

#include "QvDeviceSDK_4G.h"
#include "QvDeviceSDK_Gpio.h"
#include "qvdev_io.h"
#include "qvdev_log.h"

#include <arpa/inet.h>
#include <vector>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
// After net/if.h, whose definitions the kernel header then leaves alone.
#include <linux/wireless.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(void *) != 4 || sizeof(QvWifiScanEntry) == 68, "scan entry is 68 bytes on the camera");
static_assert(offsetof(QvWifiScanEntry, bssid) == 36 && offsetof(QvWifiScanEntry, rate) == 56 &&
                  offsetof(QvWifiScanEntry, security) == 60,
              "scan entry layout");

const char *WiFi_Dev_Tab[] = {"0bda:f179", nullptr};

namespace {

constexpr int kMaxName = 32;
constexpr int kMinPsk = 8, kMaxPsk = 32;
constexpr size_t kAnswerMax = 1024;
constexpr int kWaitMs = 10000;
constexpr int kSendRetries = 20;
constexpr unsigned long kSendRetryUs = 200000;
constexpr int kDisableAttempts = 6;
constexpr int kScanResultsGiveUp = 6;
constexpr char kUdhcpcPid[] = "/tmp/udhcpc_wlan0.pid";

std::atomic<int> g_connecting{0};
int g_connected = 0;
char g_ssid[kMaxName + 1];
char g_psk[kMaxPsk + 1];
int g_open = 0;
int g_arg4 = 0;
bool g_have_rx = false;
long long g_last_rx = 0;
unsigned g_protect_calls = 0;
int g_ctrl_counter = 0;

bool psk_ok(const char *psk)
{
    for (const char *p = psk; *p != '\0'; ++p) {
        if (*p < 0x20 || *p > 0x7E) return false;
    }
    return true;
}

/* One request with a 1024-byte answer; false on failure. */
bool request(wpa_ctrl *c, const std::string &cmd, std::string *answer = nullptr)
{
    char buf[kAnswerMax + 1] = {};
    size_t len = kAnswerMax;
    if (wpa_ctrl_send_cmd(c, cmd.c_str(), cmd.size(), buf, &len) != 0) return false;
    if (answer) answer->assign(buf, len);
    return true;
}

void stop_old_dhcp_client()
{
    FILE *f = fopen(kUdhcpcPid, "r");
    if (f == nullptr) return;
    long pid = 0;
    int got = fscanf(f, "%ld\n", &pid);
    fclose(f);
    /* 0 or negative ids would signal whole process groups. */
    if (got != 1 || pid <= 1) return;
    if (kill(static_cast<pid_t>(pid), SIGTERM) == 0) {
        printf("Killed old client process\n");
        fflush(stdout);
        unlink(kUdhcpcPid);
        qvio_usleep(1000000);
    } else {
        printf("Remove udhcpc pid file:%s\n", kUdhcpcPid);
        fflush(stdout);
        unlink(kUdhcpcPid);
    }
}

int connect_steps(const char *ssid, const char *psk, int open)
{
    wpa_ctrl c;
    if (wpa_ctrl_open(&c) != 0) {
        QVDEV_ERR("open error!!");
        return -1;
    }
    char hex[2 * kMaxName + 1];
    qv_wifi_ssid_hex(ssid, hex, sizeof hex);
    std::string list;
    bool ok = request(&c, "LIST_NETWORKS", &list) &&
              request(&c, list.find('0') != std::string::npos ? "DISABLE_NETWORK 0" : "ADD_NETWORK") &&
              request(&c, std::string("SET_NETWORK 0 ssid ") + hex);
    if (ok && open == 1) {
        ok = request(&c, "SET_NETWORK 0 key_mgmt NONE");
    } else if (ok) {
        ok = request(&c, "SET_NETWORK 0 key_mgmt WPA-PSK") && request(&c, std::string("SET_NETWORK 0 psk \"") + psk + "\"");
    }
    ok = ok && request(&c, "ENABLE_NETWORK 0");
    if (!ok) {
        wpa_ctrl_release(&c);
        return -1;
    }
    if (wpa_ctrl_monitor_on(&c) != 0) {
        QVDEV_ERR("wpa_ctrl_attach error!!|n");
        wpa_ctrl_release(&c);
        return -1;
    }
    stop_old_dhcp_client();
    int result = -1, scans = 0;
    while (wpa_ctrl_wait_readable(&c) > 0) {
        char ev[kAnswerMax + 1] = {};
        ssize_t n = recv(c.s, ev, kAnswerMax, 0);
        if (n <= 0) continue;
        if (strstr(ev, "4-Way Handshake failed") || strstr(ev, "CTRL-EVENT-SSID-TEMP-DISABLED")) {
            result = QV_WIFI_WRONG_KEY;
            break;
        }
        if (strstr(ev, "CTRL-EVENT-CONNECTED")) {
            g_connected = 1;
            result = QV_WIFI_CONNECTED;
            break;
        }
        if (strstr(ev, "CTRL-EVENT-SCAN-RESULTS") && ++scans >= kScanResultsGiveUp) {
            result = QV_WIFI_NOT_FOUND;
            break;
        }
    }
    wpa_ctrl_release(&c);
    return result;
}

constexpr size_t kScanBufFirst = 4096, kScanBufMax = 65535;
constexpr int kMaxScanEntries = 128;
constexpr unsigned long kScanSettleUs = 250000, kScanRetryUs = 100000;
constexpr unsigned long kScanGiveUpUs = 15000000;
std::vector<unsigned char> g_scan_buf;
QvWifiScanEntry g_scan[kMaxScanEntries];

struct Freq {
    int32_t m;
    int16_t e;
    uint8_t i, flags;
};
static_assert(sizeof(Freq) == 8, "iw_freq");

double freq_value(const Freq &f)
{
    double v = f.m;
    for (int k = 0; k < f.e; ++k) v *= 10;
    return v;
}

int wext_request(int fd, unsigned long req, void *data, size_t len, uint16_t flags, uint16_t *out_len)
{
    struct iwreq w;
    memset(&w, 0, sizeof w);
    snprintf(w.ifr_name, sizeof w.ifr_name, "%s", QV_WIFI_IFACE);
    w.u.data.pointer = data;
    w.u.data.length = static_cast<uint16_t>(len);
    w.u.data.flags = flags;
    int rc = qvio_wext(fd, req, &w);
    if (out_len) *out_len = w.u.data.length;
    return rc;
}

}  // namespace

extern "C" {

int qv_wifi_parse_scan(const unsigned char *stream, size_t len, int we_version, const void *freqs, int num,
                       QvWifiScanEntry *out, int count)
{
    if (stream == nullptr || out == nullptr || count <= 0) return 0;
    int filled = 0;
    QvWifiScanEntry cur;
    memset(&cur, 0, sizeof cur);
    bool started = false;
    auto flush = [&] {
        if (started && cur.ssid[0] != '\0' && filled < count) out[filled++] = cur;
    };
    const Freq *table = static_cast<const Freq *>(freqs);
    size_t pos = 0;
    while (pos + 4 <= len) {
        uint16_t elen, cmd;
        memcpy(&elen, stream + pos, 2);
        memcpy(&cmd, stream + pos + 2, 2);
        if (elen < 4 || pos + elen > len) break;
        const unsigned char *pl = stream + pos + 4;
        size_t plen = elen - 4u;
        /* Pointer events: length and flags, then the data (older versions kept a pointer). */
        const unsigned char *pdata = nullptr;
        uint16_t plength = 0, pflags = 0;
        size_t skip = we_version > 18 ? 4 : 4 + sizeof(void *);
        if (plen >= skip) {  /* the length and flags sit at the end of the skipped head */
            memcpy(&plength, pl + skip - 4, 2);
            memcpy(&pflags, pl + skip - 2, 2);
            if (plength <= plen - skip) pdata = pl + skip;
        }
        switch (cmd) {
        case SIOCGIWAP:
            flush();
            memset(&cur, 0, sizeof cur);
            started = true;
            if (plen >= 2 + 6) {
                const unsigned char *m = pl + 2;
                snprintf(cur.bssid, sizeof cur.bssid, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
            }
            break;
        case SIOCGIWFREQ:
            if (plen >= sizeof(Freq)) {
                Freq f;
                memcpy(&f, pl, sizeof f);
                double v = freq_value(f);
                if (v >= 0 && v < 256) {  /* a channel number; NaN and the rest tell nothing */
                    cur.channel = static_cast<uint8_t>(v);
                } else if (v >= 1000) {
                    for (int k = 0; table && k < num; ++k) {
                        if (freq_value(table[k]) == v) cur.channel = table[k].i;
                    }
                }
            }
            break;
        case SIOCGIWESSID:
            if (pdata && plength > 0) {
                size_t n = plength < kMaxName ? plength : kMaxName;
                memcpy(cur.ssid, pdata, n);
                cur.ssid[n] = '\0';
            }
            break;
        case SIOCGIWRATE:
            if (plen >= 4) {
                int32_t r;
                memcpy(&r, pl, 4);
                if (r > 0 && static_cast<uint32_t>(r) > cur.rate) cur.rate = static_cast<uint32_t>(r);
            }
            break;
        case SIOCGIWENCODE:
            if (pdata != nullptr && (pflags & IW_ENCODE_DISABLED)) cur.security = QV_WIFI_SEC_OPEN;
            break;
        case IWEVGENIE:
            if (pdata && cur.security != QV_WIFI_SEC_OPEN) {
                for (size_t k = 0; k + 2 <= plength;) {
                    uint8_t type = pdata[k], l = pdata[k + 1];
                    if (type == 0x30) cur.security |= QV_WIFI_SEC_RSN;
                    if (type == 0xDD) cur.security |= QV_WIFI_SEC_WPA;
                    k += 2u + l;
                }
            }
            break;
        case IWEVQUAL:
            if (plen >= 2) cur.level = static_cast<int8_t>(pl[1]);
            break;
        default:
            break;
        }
        pos += elen;
    }
    flush();
    return filled;
}

QvWifiScanEntry *QvDeviceSDK_Wifi_Station_Scan(void *unused)
{
    (void)unused;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct iw_range range;
    memset(&range, 0, sizeof range);
    if (wext_request(fd, SIOCGIWRANGE, &range, sizeof range, 0, nullptr) < 0 || range.we_version_compiled <= 13) {
        fprintf(stderr, "%-8.16s  Interface doesn't support scanning.\n\n", QV_WIFI_IFACE);
        close(fd);
        return nullptr;
    }
    if (wext_request(fd, SIOCSIWSCAN, nullptr, 0, 0, nullptr) == 0) {
        qvio_usleep(kScanSettleUs);
    } else if (errno != EPERM) {
        fprintf(stderr, "%-8.16s  Interface doesn't support scanning : %s\n\n", QV_WIFI_IFACE, strerror(errno));
        close(fd);
        return nullptr;
    }
    if (g_scan_buf.empty()) g_scan_buf.resize(kScanBufFirst);
    unsigned long waited = 0;
    uint16_t got = 0;
    for (;;) {
        int rc = wext_request(fd, SIOCGIWSCAN, g_scan_buf.data(), g_scan_buf.size(), 0, &got);
        if (rc >= 0) break;
        if (errno == E2BIG && range.we_version_compiled > 16 && g_scan_buf.size() < kScanBufMax) {
            size_t want = got > g_scan_buf.size() ? got : g_scan_buf.size() * 2;
            g_scan_buf.resize(want < kScanBufMax ? want : kScanBufMax);
            continue;
        }
        if (errno == EAGAIN && waited < kScanGiveUpUs) {
            qvio_usleep(kScanRetryUs);
            waited += kScanRetryUs;
            continue;
        }
        close(fd);
        return nullptr;
    }
    close(fd);
    int n = qv_wifi_parse_scan(g_scan_buf.data(), got, range.we_version_compiled, range.freq, range.num_frequency,
                               g_scan, kMaxScanEntries);
    for (int i = 0; i < n; ++i) g_scan[i].next = i + 1 < n ? &g_scan[i + 1] : nullptr;
    return n > 0 ? &g_scan[0] : nullptr;
}


int parse_id(const char *line, char *out, size_t size)
{
    return usb_id_of_line(line, out, size);
}

int check_ID_isin_table(const char **table)
{
    return find_4g_modem(table);
}

int qv_wifi_ssid_hex(const char *ssid, char *out, size_t size)
{
    if (ssid == nullptr || out == nullptr || size < 2 * strlen(ssid) + 1) return -1;
    static const char digits[] = "0123456789abcdef";
    size_t k = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(ssid); *p; ++p) {
        out[k++] = digits[*p >> 4];
        out[k++] = digits[*p & 15];
    }
    out[k] = '\0';
    return 0;
}

int qv_wifi_status_of(const char *answer, size_t len)
{
    std::string a(answer ? answer : "", answer ? len : 0);
    if (a.find("INACTIVE") != std::string::npos) return QV_WIFI_ST_INACTIVE;
    if (a.find("ASSOCIATING") != std::string::npos || a.find("4WAY_HANDSHAKE") != std::string::npos) {
        return QV_WIFI_ST_CONNECTING;
    }
    if (a.find("SCANNING") != std::string::npos) return QV_WIFI_ST_SCANNING;
    if (a.find("COMPLETED") != std::string::npos) return QV_WIFI_ST_COMPLETED;
    return QV_WIFI_ST_INACTIVE;
}

int qv_wifi_rx_packets(const char *netdev, long long *rx)
{
    if (netdev == nullptr || rx == nullptr) return -1;
    std::string all(netdev);
    size_t pos = 0;
    for (int skip = 0; skip < 2 && pos != std::string::npos; ++skip) {
        pos = all.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    while (pos != std::string::npos && pos < all.size()) {
        size_t end = all.find('\n', pos);
        std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? end : end + 1;
        if (line.find(QV_WIFI_IFACE) == std::string::npos) continue;
        long long r = 0, t = 0;
        size_t colon = line.find(':');
        if (colon != std::string::npos) line[colon] = ' ';
        if (sscanf(line.c_str(), "%*s %*d%lld%*d%*d%*d%*d%*d%*d %*d%lld%*d%*d%*d%*d%*d%*d", &r, &t) >= 1) {
            *rx = r;
            return 0;
        }
        return -1;
    }
    return -1;
}

int wpa_ctrl_open(wpa_ctrl *ctrl)
{
    if (ctrl == nullptr) return -1;
    memset(ctrl, 0, sizeof *ctrl);
    struct stat st;
    if (stat(QV_WPA_CTRL_PATH, &st) != 0) {
        QVDEV_ERR("%s not exist\n", QV_WPA_CTRL_PATH);
        return -1;
    }
    ctrl->s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (ctrl->s < 0) {
        QVDEV_ERR("socket err,ctrl->s = %d\n", ctrl->s);
        return -1;
    }
    ctrl->local.sun_family = AF_UNIX;
    snprintf(ctrl->local.sun_path, sizeof ctrl->local.sun_path, "/tmp/wpa_ctrl_%d-%d", static_cast<int>(getpid()),
             g_ctrl_counter++);
    if (bind(ctrl->s, reinterpret_cast<sockaddr *>(&ctrl->local), sizeof ctrl->local) != 0) {
        if (errno == EADDRINUSE) {
            unlink(ctrl->local.sun_path);
        }
        if (errno != EADDRINUSE || bind(ctrl->s, reinterpret_cast<sockaddr *>(&ctrl->local), sizeof ctrl->local) != 0) {
            printf("bind %s err\n", ctrl->local.sun_path);
            fflush(stdout);
            close(ctrl->s);
            return -1;
        }
    }
    ctrl->dest.sun_family = AF_UNIX;
    snprintf(ctrl->dest.sun_path, sizeof ctrl->dest.sun_path, "%s", QV_WPA_CTRL_PATH);
    if (connect(ctrl->s, reinterpret_cast<sockaddr *>(&ctrl->dest), sizeof ctrl->dest) != 0) {
        printf("connect %s err\n", QV_WPA_CTRL_PATH);
        fflush(stdout);
        close(ctrl->s);
        unlink(ctrl->local.sun_path);
        return -1;
    }
    int fl = fcntl(ctrl->s, F_GETFL);
    if (fl < 0 || fcntl(ctrl->s, F_SETFL, fl | O_NONBLOCK) != 0) {
        perror("fcntl(ctrl->s, O_NONBLOCK)");
    }
    return 0;
}

void wpa_ctrl_release(wpa_ctrl *ctrl)
{
    if (ctrl == nullptr) return;
    unlink(ctrl->local.sun_path);
    close(ctrl->s);
    ctrl->s = -1;
}

int wpa_ctrl_wait_readable(wpa_ctrl *ctrl)
{
    pollfd p = {ctrl->s, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, kWaitMs);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int wpa_ctrl_send_cmd(wpa_ctrl *ctrl, const char *cmd, size_t cmd_len, char *reply, size_t *len)
{
    if (ctrl == nullptr || cmd == nullptr || reply == nullptr || len == nullptr) return -1;
    int retries = 0;
    while (send(ctrl->s, cmd, cmd_len, 0) < 0) {
        if ((errno == EAGAIN || errno == EBUSY || errno == EWOULDBLOCK) && retries++ < kSendRetries) {
            qvio_usleep(kSendRetryUs);
            continue;
        }
        return -1;
    }
    for (;;) {
        int r = wpa_ctrl_wait_readable(ctrl);
        if (r == 0) return -2;
        if (r < 0) return -1;
        ssize_t n = recv(ctrl->s, reply, *len, 0);
        if (n < 0) return -1;
        if (n > 0 && reply[0] == '<') continue; /* an event, not our answer */
        *len = static_cast<size_t>(n);
        return 0;
    }
}

int wpa_ctrl_monitor_on(wpa_ctrl *ctrl)
{
    char buf[10] = {};
    size_t len = sizeof buf;
    int rc = wpa_ctrl_send_cmd(ctrl, "ATTACH", 6, buf, &len);
    if (rc < 0) return rc;
    return (len == 3 && memcmp(buf, "OK\n", 3) == 0) ? 0 : -1;
}

const char *QvDeviceSDK_Wifi_Station_Init(void)
{
    return check_ID_isin_table(WiFi_Dev_Tab) == 1 ? QV_WIFI_IFACE : nullptr;
}

int QvDeviceSDK_Wifi_Station_Connect(const char *ssid, const char *psk, int open, int arg4)
{
    if (ssid == nullptr || strlen(ssid) > kMaxName) return -1;
    if (open != 1 && (psk == nullptr || strlen(psk) < kMinPsk || strlen(psk) > kMaxPsk)) return -1;
    if (open != 1 && !psk_ok(psk)) {
        QVDEV_ERR("pass phrase holds characters other than printable ASCII\n");
        return -1;
    }
    g_connecting = 1;
    snprintf(g_ssid, sizeof g_ssid, "%s", ssid);
    snprintf(g_psk, sizeof g_psk, "%s", psk ? psk : "");
    g_open = open;
    g_arg4 = arg4;
    int rc = connect_steps(ssid, psk, open);
    g_connecting = 0;
    return rc;
}

int QvDeviceSDK_Wifi_Station_DisConnect(void)
{
    wpa_ctrl c;
    if (wpa_ctrl_open(&c) != 0) {
        QVDEV_ERR("open error!!");
        return -1;
    }
    bool ok = false;
    for (int i = 0; i < kDisableAttempts && !ok; ++i) {
        std::string a;
        ok = request(&c, "DISABLE_NETWORK all", &a) && a == "OK\n";
    }
    wpa_ctrl_release(&c);
    if (!ok) return -1;
    g_connected = 0;
    return 0;
}

int QvDeviceSDK_Wifi_Station_Status(void)
{
    if (g_connecting) return QV_WIFI_ST_CONNECTING;
    wpa_ctrl c;
    if (wpa_ctrl_open(&c) != 0) {
        QVDEV_ERR("open error!!");
        return -1;
    }
    std::string a;
    bool ok = request(&c, "STATUS", &a);
    wpa_ctrl_release(&c);
    return ok ? qv_wifi_status_of(a.data(), a.size()) : -1;
}

int check_wifi_station_ifr_ip_lost(void)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        QVDEV_ERR("open socket failed ");
        return -1;
    }
    struct ifreq ifr;
    memset(&ifr, 0, sizeof ifr);
    snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", QV_WIFI_IFACE);
    int rc = ioctl(fd, SIOCGIFADDR, &ifr);
    close(fd);
    if (rc < 0) {
        QVDEV_ERR("get %s ipaddr err\n", QV_WIFI_IFACE);
        return -1;
    }
    return 0;
}

int wifi_traffic_stalled(void)
{
    FILE *f = qvio_fopen("/proc/net/dev", "r");
    if (f == nullptr) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    long long rx = 0;
    if (qv_wifi_rx_packets(text.c_str(), &rx) != 0) return -1;
    bool stalled = g_have_rx && rx == g_last_rx;
    g_have_rx = true;
    g_last_rx = rx;
    return stalled ? -1 : 0;
}

int QvDeviceSDK_Wifi_protect(void)
{
    qvio_usleep(2000000);
    if (!g_connected) return 0;
    if (check_wifi_station_ifr_ip_lost() == 0) {
        unsigned before = g_protect_calls++;
        if (before % 5 != 0) return 0;
        if (wifi_traffic_stalled() == 0) return 0;
    }
    qvio_usleep(1000000);
    set_usbpower_self(0);
    qvio_usleep(4000000);
    set_usbpower_self(1);
    qvio_usleep(3000000);
    return QvDeviceSDK_Wifi_Station_Connect(g_ssid, g_psk, g_open, g_arg4);
}

}  // extern "C"
