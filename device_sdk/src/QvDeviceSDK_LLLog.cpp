/* Low-level log counters that other parts of the firmware leave in files: the kernel's
 * Ethernet link-down count, the partition mount results and the user-partition backup action. */
#include "QvDeviceSDK_TTY.h"

#include "qvdev_io.h"
#include "qvdev_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(QvLowLevelLog) == 8, "low-level log entry is an int32 pair");

namespace {

/* The partition results are answered once per process. */
int g_part_log_pending = 1;

int read_linkdown_count(QvLowLevelLog *out)
{
    FILE *fp = qvio_fopen(QV_LLLOG_LINKDOWN_FILE, "r");
    if (fp == nullptr) {
        QVDEV_ERR("%s open err\n", QV_LLLOG_LINKDOWN_FILE);
        return -1;
    }
    char line[40];
    bool have = fgets(line, sizeof(line), fp) != nullptr;
    fclose(fp);
    if (!have) {
        QVDEV_ERR(" %s read err\n", QV_LLLOG_LINKDOWN_FILE);
        return -1;
    }
    out[0].id = atoi(line);
    /* Writing "0" to the counter file resets the kernel's counter. */
    FILE *reset = qvio_fopen(QV_LLLOG_LINKDOWN_FILE, "a");
    if (reset != nullptr) {
        fputs("0\n", reset);
        fclose(reset);
    }
    return 0;
}

int read_part_mount_log(QvLowLevelLog *out)
{
    if (!g_part_log_pending) {
        return -1;
    }
    FILE *fp = fopen(QV_LLLOG_PART_MOUNT_FILE, "r");
    if (fp == nullptr) {
        return -1;
    }
    char line[256];
    bool have = fgets(line, sizeof(line), fp) != nullptr;
    fclose(fp);
    int n[6] = {0, 0, 0, 0, 0, 0};
    char sep[5];
    int got = have ? sscanf(line, "%d%c%d%c%d%c%d%c%d%c%d", &n[0], &sep[0], &n[1], &sep[1], &n[2], &sep[2], &n[3],
                            &sep[3], &n[4], &sep[4], &n[5])
                   : EOF;
    if (got == EOF) {
        QVDEV_ERR("part mount log file format err");
        return -1;
    }
    g_part_log_pending = 0;
    for (int i = 0; i < 6; ++i) {
        out[i].id = i;
        out[i].value = n[i];
    }
    return 0;
}

int read_usr_backup(QvLowLevelLog *out)
{
    FILE *fp = fopen(QV_LLLOG_USR_BACKUP_FILE, "r+");
    if (fp == nullptr) {
        QVDEV_ERR("%s open err\n", QV_LLLOG_USR_BACKUP_FILE);
        return -1;
    }
    char buf[4] = {0, 0, 0, 0};
    size_t n = fread(buf, 1, 3, fp);
    buf[n] = '\0';
    out[0].id = atoi(buf);
    rewind(fp);
    static const char kCleared[4] = {'0', 0, 0, 0};
    fwrite(kCleared, 1, sizeof(kCleared), fp);
    fclose(fp);
    return 0;
}

} // namespace

extern "C" int QV_DeviceSDK_Get_LowLevel_Log(int kind, QvLowLevelLog *out)
{
    if (out == nullptr) {
        return -1;
    }
    switch (kind) {
    case QV_LLLOG_ETH_LINKDOWN: return read_linkdown_count(out);
    case QV_LLLOG_PART_MOUNT: return read_part_mount_log(out);
    case QV_LLLOG_USR_BACKUP: return read_usr_backup(out);
    default: return -1;
    }
}
