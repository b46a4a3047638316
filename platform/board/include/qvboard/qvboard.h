/* Simulated camera board for the PC.
 *
 * The board's state lives in files of one folder (the environment variable QV_BOARD_SIM, or
 * the folder given to the tool), so a test, a tool or another process can set inputs, read
 * outputs with their history and script failures while the device SDK runs. Every request
 * takes an exclusive lock on <folder>/.lock, so processes see each request whole.
 *
 * Folder layout (all text files unless said otherwise):
 *   devinfo.bin            the 768-byte device-information area (qvboardctl devinfo ...)
 *   proc/cmdline           kernel command line (a NAND line is written when missing)
 *   proc/<name>            other kernel files the SDK reads as /proc/<name>
 *   dev/<name>             other device nodes, e.g. dev/ttyS1 -> /dev/pts/N (a pty slave)
 *   gpio/<n>               level of kernel GPIO n, "0" or "1" (inputs: set by tests)
 *   gpio/<n>.log           history of driven levels: "<sec>.<nsec> <level>" per line
 *   pinctl/lines           lines registered with the GPIO driver: "gpio type major minor dir"
 *   pinctl/users           process ids holding the GPIO driver open
 *   pwm_led/board          board version announced to the PWM LED driver
 *   pwm_led/<ch>, .log     duty of PWM channel ch, and its history
 *   motor/info             "count type0 type1" reported by the motor driver (default "2 1 1")
 *   motor/<m>.pos          position of motor m in steps; motor/<m>.q1, .q7 answers of the
 *                          two query requests (default: q1 = position, q7 = 0)
 *   motor/log              "<time> req motor dir steps" per request
 *   rtc                    offset of the RTC from the host clock in seconds
 *   sysclock, sysclock.log offset of the (never applied) system clock, and each setting
 *   watchdog               "open timeout feeds"; watchdog.log: one line per request
 *   msys/temperature       chip temperature reported by the system driver (default 50)
 *   pantilt/config.bin     last configuration record; pantilt/head<N> state; pantilt/log
 *   physmem                sparse file standing for physical memory (QVBOARD_PHYSMEM_SIZE)
 *   nand/geometry          "block page oob" in bytes (default "131072 2048 64")
 *   nand/blocks            blocks of every partition (default 64); writes beyond fail (ENOSPC)
 *   nand/bad               bad blocks, one "part block" a line (set by tests)
 *   nand/mtd<N>.bin, .oob  the data and the spare bytes of partition N (unwritten bytes read 0xFF)
 *   nand/log               "write <part> <block>", "bad <part> <block>" per block request
 *   mounts.log             "mount <src> <target> <type>" / "umount <target>" per request; the
 *                          mounted file systems are the lines of proc/mounts
 *   wifi/scan              networks the Wi-Fi scan finds (see qvboard_wext); wifi/we_version
 *                          the driver's wireless-extension version (default 22)
 *   usb/lsusb              what the board's lsusb prints (plugged USB devices, set by tests)
 *   dhcp/                  leases and events of the board's udhcpc (bin/udhcpc.script)
 *   fs/<path>              mount points made by the SDK (never on the PC itself)
 *   faults/<point>         scripted failure: "<errno> [count]" (count absent: every time)
 *   bin/                   recording stubs put first on PATH (reboot, ...)
 *   commands.log           "<time> <argv...>" for every stub run
 *
 * Fault points: "open:<node>", "ioctl:<node>" (every request) and "ioctl:<node>:<req hex>"
 * (one request, lower-case hex without 0x), "mmap:mem", "devinfo:short" (errno field = bytes
 * to deliver), where <node> is the basename of the device node ("Pinctl", "panTilt",
 * "Qvpwm_led", "motor", "rtc0", "watchdog", "msys", "qv_devinfo", "mem", "qv_nand"); "umount" fails unmount requests. GPIO read-back
 * faults: "gpio:<n>:stuck" makes the line read back the opposite of what was driven.
 */
#ifndef QVBOARD_QVBOARD_H
#define QVBOARD_QVBOARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVBOARD_ENV "QV_BOARD_SIM"
#define QVBOARD_PHYSMEM_SIZE 0x40000000UL /* addresses from here on cannot be mapped */
#define QVBOARD_DEVINFO_SIZE 768

/* Read request of the device-information source (same record as the SDK's QvHwInfoReadReq):
 * {u32 flash_type, u32 offset, u32 length, u32 reserved, u64 buffer address}; the result is
 * the number of bytes delivered. */
#define QVBOARD_DEVINFO_READ 0xC0185101UL

/* Emulated device nodes. */
enum qvboard_node {
    QVBOARD_NODE_NONE = 0,
    QVBOARD_NODE_PINCTL,   /* /dev/Pinctl */
    QVBOARD_NODE_PANTILT,  /* /dev/panTilt */
    QVBOARD_NODE_PWMLED,   /* /dev/Qvpwm_led */
    QVBOARD_NODE_MOTOR,    /* /dev/motor */
    QVBOARD_NODE_RTC,      /* /dev/rtc0 */
    QVBOARD_NODE_WATCHDOG, /* /dev/watchdog */
    QVBOARD_NODE_MSYS,     /* /dev/msys */
    QVBOARD_NODE_DEVINFO,  /* /dev/qv_devinfo */
    QVBOARD_NODE_MEM,      /* /dev/mem (served by the physmem file) */
    QVBOARD_NODE_NAND,     /* /dev/qv_nand (file-backed flash, see nand/ below) */
};

/* NAND driver requests (raw request numbers) and their one-block request record. The data
 * pointer is a native pointer: 4 bytes at offset 20 on the camera, 8 at 24 on this PC. */
#define QVBOARD_NAND_BLOCK_SIZE 17  /* result: erase-block size of the partition */
#define QVBOARD_NAND_READ 34        /* result: bytes read */
#define QVBOARD_NAND_WRITE 51       /* one block: bytes written, 0 = bad block skipped */
#define QVBOARD_NAND_WRITE_OOB 85   /* one block with spare bytes: as QVBOARD_NAND_WRITE */
#define QVBOARD_NAND_PAGE_OOB 102   /* {u32 part, u32 page, u32 oob}: page and spare size */
typedef struct qvboard_nand_req {
    uint32_t part;
    uint32_t pad;
    uint64_t offset;
    uint32_t length;
    void *data;
} qvboard_nand_req;

/* The state folder from QV_BOARD_SIM, or NULL when unset or empty. */
const char *qvboard_dir(void);
/* Creates the folder tree, default files and stubs (idempotent). 0 or -errno. */
int qvboard_prepare(const char *dir);
/* Full path of a file of the folder: <dir>/<rel>. Returns buf. */
const char *qvboard_path(const char *rel, char *buf, size_t size);

/* ---- the device nodes, as the SDK's I/O layer calls them ---- */
/* Which emulated node a path is, or QVBOARD_NODE_NONE. */
int qvboard_node_of(const char *path);
/* Opens an emulated node: a real descriptor standing for it (the physmem file for
 * QVBOARD_NODE_MEM, /dev/null for the others) or -errno. qvboard_node_close does the driver's
 * bookkeeping of a close; the caller closes the descriptor itself. */
int qvboard_node_open(int node, int flags);
void qvboard_node_close(int node);
/* One request: the driver's result (>= 0) or -errno. */
int qvboard_node_ioctl(int node, unsigned long request, void *arg);
/* Where a non-emulated path is found on the simulated board ("/proc/x" -> <dir>/proc/x,
 * "/dev/x" -> <dir>/dev/x; other paths unchanged). Returns buf. */
const char *qvboard_map_path(const char *path, char *buf, size_t size);
/* Checks and consumes a scripted failure: 0, or the errno it asks for. */
int qvboard_fault_take(const char *point);

/* Wireless-extension request of "wlan0" (SIOCGIWRANGE, SIOCSIWSCAN, SIOCGIWSCAN; `wrq` is a
 * struct iwreq). Scan results are built from wifi/scan, one network a line:
 *   BSSID<TAB>SSID<TAB>MHz<TAB>level<TAB>bit/s<TAB>open|wpa|wpa2|wpa+wpa2
 * as the kernel's event stream (4-byte event heads, pointer events without their pointer).
 * The driver's result (>= 0) or -errno; E2BIG leaves the needed length in wrq->u.data.length. */
int qvboard_wext(unsigned long request, void *wrq);

/* ---- the test side ---- */
/* Scripts a failure at a point: errno value and count (<= 0: every time). 0 or -errno. */
int qvboard_fault_set(const char *point, int err, int count);
int qvboard_fault_clear(const char *point);

/* The device-information area written from fields (all others zero). */
typedef struct qvboard_devinfo {
    uint8_t mac[6];
    uint8_t serial[8];    /* as stored: two big-endian 32-bit words */
    uint8_t batch[9];     /* one decimal digit per byte */
    char oem[7];
    uint32_t hw_version;
    uint32_t board_version;
    uint32_t check;
    uint32_t versions[8][2]; /* {type, value} */
} qvboard_devinfo;
int qvboard_devinfo_write(const qvboard_devinfo *info);
/* Writes raw bytes as the area (any length, for short-source tests). */
int qvboard_devinfo_write_raw(const void *data, size_t len);

/* GPIO lines. level: 0/1. */
int qvboard_gpio_set(int gpio, int level);        /* an input level as the outside sets it */
int qvboard_gpio_get(int gpio);                   /* current level (0 when never set), -errno */
typedef struct qvboard_event {
    int64_t sec;
    int32_t nsec;
    int32_t value;
} qvboard_event;
/* Driven levels of a line, oldest first; returns the count stored (<= max) or -errno. */
int qvboard_gpio_history(int gpio, qvboard_event *events, int max);
/* Registered line of a GPIO: 1 and its fields, 0 when not registered. */
int qvboard_gpio_registered(int gpio, int *type, int *major, int *minor, int *dir);
int qvboard_gpio_registered_count(void);

/* PWM LED channels: current duty (-1 when never set), history as for GPIO; board announced. */
int qvboard_pwm_duty(int channel);
int qvboard_pwm_history(int channel, qvboard_event *events, int max);
int64_t qvboard_pwm_board(void);

/* Generic integer files of the folder (e.g. "msys/temperature", "motor/0.pos"). */
int qvboard_read_int(const char *rel, int64_t *value);
int qvboard_write_int(const char *rel, int64_t value);
/* Whole text of a file of the folder into buf (NUL-terminated); length or -errno. */
int qvboard_read_text(const char *rel, char *buf, size_t size);
int qvboard_write_text(const char *rel, const char *text);

/* Pan-tilt head state as the simulated driver keeps it. */
typedef struct qvboard_pantilt_head {
    int32_t configured, support_dir, ud_total, lr_total;
    int32_t ud_pos, lr_pos;        /* steps from the bottom / left end */
    int32_t keep_ms_ud, keep_ms_lr;
    int32_t keep_ud, keep_lr;      /* direction armed by the last keep request, 0 none */
    int32_t resets, moves;
} qvboard_pantilt_head;
int qvboard_pantilt_get(int head, qvboard_pantilt_head *out);

#ifdef __cplusplus
}
#endif

#endif
