/* 4G modem: the SDK only detects the modem and exchanges fixed-size messages with the modem
 * service; lsusb runs without a shell and its lines are parsed as plain text. */
#include "QvDeviceSDK_4G.h"

#include "qvdev_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>

static_assert(sizeof(Qv4GStatus) == 100, "status record is 100 bytes");
static_assert(sizeof(Qv4GApn) == 196, "APN record is 196 bytes");
static_assert(offsetof(Qv4GMsg, data) - offsetof(Qv4GMsg, word) + sizeof(((Qv4GMsg *)0)->data) == 260,
              "260 bytes follow the type");
static_assert(sizeof(long) != 4 || sizeof(Qv4GMsg) == 264, "modem message is 264 bytes on the camera");

const char *Table_4G[] = {"05c6:9025", "05c6:9059", "05c6:905a", "19d2:1476", "2c7c:0125", "2c7c:6026",
                          "2c7c:6005", "2c7c:6002", "2cb7:0a0b", nullptr};

namespace {

constexpr size_t kLineMax = 127;
constexpr size_t kIdMax = 32; /* ids we take from a line, with room for the terminator */
constexpr int kTtyUsbFirst = 1, kTtyUsbLast = 9;
constexpr int kQueueBytes = 260;

int g_qid = -1;
int g_nat_qid = -1;
unsigned char g_status[100];
unsigned char g_gps[256];

bool modem_ports_present()
{
    for (int i = kTtyUsbFirst; i <= kTtyUsbLast; ++i) {
        char dev[32], path[512];
        snprintf(dev, sizeof dev, "/dev/ttyUSB%d", i);
        struct stat st;
        if (stat(qvio_path(dev, path, sizeof path), &st) == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" {

int usb_id_of_line(const char *line, char *out, size_t size)
{
    if (line == nullptr || out == nullptr || size == 0) return -1;
    const char *id = strstr(line, "ID");
    if (id == nullptr || strlen(id) < 3) return -1;
    const char *rest = id + 3;
    size_t n = strlen(rest);
    if (n > size - 1) return -1;
    memcpy(out, rest, n + 1);
    while (n > 0 && !((out[n - 1] >= '0' && out[n - 1] <= '9') || (out[n - 1] >= 'a' && out[n - 1] <= 'f'))) {
        out[--n] = '\0';
    }
    return 0;
}

int qv_usb_ids_match(const char *text, const char **table)
{
    if (text == nullptr || table == nullptr) return -1;
    std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        pos = end == std::string::npos ? all.size() : end + 1;
        if (line.size() > kLineMax) line.resize(kLineMax); /* as a 128-byte line reader sees it */
        char id[kIdMax];
        if (usb_id_of_line(line.c_str(), id, sizeof id) != 0) continue;
        for (const char **t = table; *t != nullptr; ++t) {
            if (strcmp(id, *t) == 0) return 1;
        }
    }
    return -1;
}

int find_4g_modem(const char **table)
{
    static char out[64 * 1024];
    const char *argv[] = {"lsusb", nullptr};
    if (qvio_capture_argv(argv, out, sizeof out) < 0) return -1;
    return qv_usb_ids_match(out, table);
}

int msg_queue_open(int key)
{
    int id = msgget(static_cast<key_t>(key), 0);
    if (id < 0) id = msgget(static_cast<key_t>(key), IPC_CREAT | 0666);
    return id;
}

int Msg_Send(int qid, void *msg, int size, long type)
{
    if (msg == nullptr || size <= static_cast<int>(sizeof(long))) return -1;
    /* Drop waiting messages of the same type: at most one request of a kind is pending. */
    std::string scratch(static_cast<size_t>(size) + sizeof(long), '\0');
    while (msgrcv(qid, &scratch[0], static_cast<size_t>(size - 4), type, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
    return msgsnd(qid, msg, static_cast<size_t>(size - 4), IPC_NOWAIT) == 0 ? 0 : -1;
}

int Msg_Recv(int qid, void *msg, int size, long type)
{
    if (msg == nullptr || size <= 4) return -1;
    ssize_t n = msgrcv(qid, msg, static_cast<size_t>(size - 4), type, IPC_NOWAIT | MSG_NOERROR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int QV_DeviceSDK_4G_Init(void)
{
    if (find_4g_modem(Table_4G) != 1) {
        printf("Not found 4G device\n");
        fflush(stdout);
        return -1;
    }
    if (g_qid >= 0) return 0;
    g_qid = msg_queue_open(QV_4G_MSG_KEY);
    if (g_qid < 0) return -1;
    memset(g_status, 0, sizeof g_status);
    memset(g_gps, 0, sizeof g_gps);
    return 0;
}

int QV_DeviceSDK_4G_Start(const Qv4GApn *apn)
{
    if (g_qid < 0) return -1;
    if (apn == nullptr) return 0;
    if (qvio_replace_file(QV_4G_APN_FILE, apn, sizeof *apn, 0644) != 0) {
        printf(" %s fwrite err\n", QV_4G_APN_FILE);
        fflush(stdout);
        return -1;
    }
    return 0;
}

int QV_DeviceSDK_4G_Stop(void) { return 0; }
int QV_DeviceSDK_4G_Release(void) { QV_DeviceSDK_4G_Stop(); return 0; }

int QV_DeviceSDK_4G_GetInfo(void *status)
{
    if (status == nullptr || g_qid < 0) return -1;
    if (!modem_ports_present()) {
        memset(g_status, 0, sizeof g_status);
    } else {
        Qv4GMsg m;
        memset(&m, 0, sizeof m);
        if (Msg_Recv(g_qid, &m, kQueueBytes + 4, QV_4G_MSG_STATUS) >= 0) memcpy(g_status, m.data, sizeof g_status);
    }
    memcpy(status, g_status, sizeof g_status);
    return 0;
}

int QV_DeviceSDK_4G_GetGpsInfo(void *gps)
{
    if (gps == nullptr || g_qid < 0) return -1;
    if (!modem_ports_present()) {
        memset(g_gps, 0, sizeof g_gps);
    } else {
        Qv4GMsg m;
        memset(&m, 0, sizeof m);
        if (Msg_Recv(g_qid, &m, kQueueBytes + 4, QV_4G_MSG_GPS) >= 0) {
            memcpy(g_gps, m.data, sizeof g_gps);
            printf("g_gpsinfo.GpGGA = %.128s\n", reinterpret_cast<const char *>(g_gps));
            printf("g_gpsinfo.GpVTG = %.128s\n", reinterpret_cast<const char *>(g_gps + 128));
            fflush(stdout);
        }
    }
    memcpy(gps, g_gps, sizeof g_gps);
    return 0;
}

int QV_DeviceSDK_4G_GetImei(char *imei, int size)
{
    if (imei == nullptr) return -1;
    Qv4GMsg req;
    memset(&req, 0, sizeof req);
    req.type = QV_4G_MSG_IMEI_REQ;
    Msg_Send(g_qid, &req, kQueueBytes + 4, QV_4G_MSG_IMEI_REQ);
    Qv4GMsg ans;
    memset(&ans, 0, sizeof ans);
    char text[129] = "";
    if (Msg_Recv(g_qid, &ans, kQueueBytes + 4, QV_4G_MSG_IMEI) >= 0) {
        memcpy(text, ans.data, 128);
    }
    if (size > 0) strncpy(imei, text, static_cast<size_t>(size));
    return 0;
}

int QV_DeviceSDK_4G_Get_Dns(char (*dns)[24])
{
    if (dns == nullptr) return -1;
    FILE *f = fopen("/mnt/usr/etc/resolv.conf", "r");
    if (f == nullptr) return -1;
    char line[256];
    int lineno = 0, count = 0;
    while (fgets(line, sizeof line, f) != nullptr && count < QV_4G_MAX_DNS) {
        if (++lineno <= 2) continue;
        const char *p = strstr(line, "nameserver ");
        char addr[256];
        if (p != nullptr && sscanf(p, "nameserver %255s", addr) == 1) {
            snprintf(dns[count], 24, "%.23s", addr);
            ++count;
        }
    }
    fclose(f);
    return count;
}

int QV_DeviceSDK_NetIf_NatRule_Config(const char *server)
{
    if (server == nullptr) return -1;
    if (g_nat_qid < 0) {
        g_nat_qid = msg_queue_open(QV_4G_NAT_KEY);
        if (g_nat_qid < 0) return -1;
    }
    printf("---->server_ip:%s\n", server);
    fflush(stdout);
    Qv4GNatMsg m;
    memset(&m, 0, sizeof m);
    m.type = 1;
    m.word = 1;
    memcpy(m.server, server, std::min(strlen(server), sizeof m.server)); /* cut to 64, zero-filled */
    if (Msg_Send(g_nat_qid, &m, 72, 1) != 0) return -1;
    printf("send ok\n");
    fflush(stdout);
    return 0;
}

}  // extern "C"
