// Simulated camera board: device-node contracts served from state files of one folder.
#include "qvboard/qvboard.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <fcntl.h>
#include <linux/rtc.h>
#include <linux/watchdog.h>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Records the drivers take (driver side of the interface; byte layouts fixed).

struct GpioGroupBit {
    uint32_t group;
    uint32_t bit;
};
struct GpioMux {
    uint32_t addr;
    uint32_t value;
};
struct GpioInfo {
    uint32_t major_id;
    uint32_t minor_id;
    uint32_t dir;  // 0 out, 1 in
    uint32_t type;
    GpioGroupBit group_bit;
    uint32_t mux_count;
    GpioMux mux[3];
    uint32_t irq_enable;
    uint32_t irq_id;
    uint32_t irq_trigger;
};
static_assert(sizeof(GpioInfo) == 64, "GPIO line description is 64 bytes");
static_assert(offsetof(GpioInfo, group_bit) == 16 && offsetof(GpioInfo, mux) == 28 &&
                  offsetof(GpioInfo, irq_enable) == 52 && offsetof(GpioInfo, irq_trigger) == 60,
              "GPIO line description layout");
struct GpioNode {
    GpioInfo info;
    GpioNode *next;
};
static_assert(offsetof(GpioNode, next) == 64, "list link follows the description");

struct PwmReq {
    uint32_t a;
    uint32_t b;
};
static_assert(sizeof(PwmReq) == 8, "PWM request is two words");

struct MotorReq {
    int32_t motor;
    int32_t dir;
    int32_t steps;
    int32_t result;
};
static_assert(sizeof(MotorReq) == 16, "motor request is four words");

struct PtMove {
    int32_t id;
    int32_t dir;
    int32_t step;
};
static_assert(sizeof(PtMove) == 12, "pan-tilt move is 12 bytes");
struct PtKeep {
    int32_t id;
    int32_t ms;
};
static_assert(sizeof(PtKeep) == 8, "pan-tilt keep time is 8 bytes");
constexpr size_t kPtConfigSize = 364;
constexpr size_t kPtStepInfoOff = 4, kPtStepInfoSize = 32;  // dev_name[24], ud, lr
constexpr size_t kPtIoInfoOff = 68, kPtIoInfoSize = 148;    // supportDir first

struct DevinfoReq {
    uint32_t flash_type;
    uint32_t offset;
    uint32_t length;
    uint32_t reserved;
    uint64_t buffer;
};
static_assert(sizeof(DevinfoReq) == 24 && offsetof(DevinfoReq, buffer) == 16, "devinfo request");
static_assert(((QVBOARD_DEVINFO_READ >> 16) & 0x3FFF) == sizeof(DevinfoReq), "request size");

constexpr unsigned long kPinctlRegister = 0x4700, kPinctlGet = 0x4702, kPinctlHigh = 0x4703,
                        kPinctlLow = 0x4704, kPinctlDir = 0x4705;
constexpr unsigned long kPwmSet = 0x4C01, kPwmBoard = 0x4C02;
constexpr unsigned long kMotorInfo = 19, kMotorQ1 = 1, kMotorQ7 = 7, kMotorMove3 = 3, kMotorMove9 = 9;
constexpr unsigned long kPtMove = 0x4400, kPtKeepTime = 0x4401, kPtKeep = 0x4402, kPtReset = 0x4403,
                        kPtInit = 0x4404;
constexpr unsigned long kMsysTemp = 0x5378;
constexpr int kGpioTypeUsbPwr = 8, kGpioTypeBtRst = 18;
constexpr int kMaxGpio = 1024;

// ---------------------------------------------------------------------------------------------
// Files of the folder.

std::string Dir()
{
    const char *d = getenv(QVBOARD_ENV);
    return (d && *d) ? std::string(d) : std::string();
}

std::string PathOf(const std::string &rel)
{
    return Dir() + "/" + rel;
}

bool ReadFile(const std::string &path, std::string *out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        return false;
    }
    out->clear();
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out->append(buf, n);
    }
    fclose(f);
    return true;
}

int WriteFileAtomic(const std::string &path, const std::string &data)
{
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    FILE *f = fopen(tmp.c_str(), "wb");
    if (!f) {
        return -errno;
    }
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno ? errno : EIO;
        unlink(tmp.c_str());
        return -e;
    }
    return 0;
}

int AppendLine(const std::string &path, const std::string &line)
{
    FILE *f = fopen(path.c_str(), "a");
    if (!f) {
        return -errno;
    }
    fputs(line.c_str(), f);
    fputc('\n', f);
    return fclose(f) == 0 ? 0 : -EIO;
}

std::string Stamp()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char buf[48];
    snprintf(buf, sizeof buf, "%lld.%09ld", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
    return buf;
}

bool ReadInt(const std::string &rel, int64_t *v)
{
    std::string s;
    if (!ReadFile(PathOf(rel), &s)) {
        return false;
    }
    char *end = nullptr;
    errno = 0;
    long long x = strtoll(s.c_str(), &end, 0);
    if (end == s.c_str() || errno != 0) {
        return false;
    }
    *v = x;
    return true;
}

int64_t IntOr(const std::string &rel, int64_t dflt)
{
    int64_t v;
    return ReadInt(rel, &v) ? v : dflt;
}

int WriteInt(const std::string &rel, int64_t v)
{
    return WriteFileAtomic(PathOf(rel), std::to_string(v) + "\n");
}

std::vector<long long> Numbers(const std::string &s)
{
    std::vector<long long> out;
    const char *p = s.c_str();
    while (*p) {
        char *end = nullptr;
        long long x = strtoll(p, &end, 0);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(x);
        p = end;
    }
    return out;
}

// A number read from a state file: one that no pid_t can hold is nobody, not its low 32 bits.
bool PidAlive(long long pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
           (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

// Serialises requests of all processes on the folder; prepares the folder on first use.
class BoardLock {
public:
    BoardLock()
    {
        std::string d = Dir();
        if (d.empty()) {
            return;
        }
        qvboard_prepare(d.c_str());
        fd_ = open((d + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~BoardLock()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool ok() const { return fd_ >= 0; }
    BoardLock(const BoardLock &) = delete;
    BoardLock &operator=(const BoardLock &) = delete;

private:
    int fd_ = -1;
};

int FaultTakeLocked(const std::string &point)
{
    std::string path = PathOf("faults/" + point);
    std::string s;
    if (!ReadFile(path, &s)) {
        return 0;
    }
    std::vector<long long> n = Numbers(s);
    if (n.empty()) {
        return 0;
    }
    int err = static_cast<int>(n[0]);
    if (n.size() >= 2 && n[1] > 0) {
        if (n[1] <= 1) {
            unlink(path.c_str());
        } else {
            WriteFileAtomic(path, std::to_string(err) + " " + std::to_string(n[1] - 1) + "\n");
        }
    }
    return err;
}

const char *NodeName(int node)
{
    switch (node) {
    case QVBOARD_NODE_PINCTL: return "Pinctl";
    case QVBOARD_NODE_PANTILT: return "panTilt";
    case QVBOARD_NODE_PWMLED: return "Qvpwm_led";
    case QVBOARD_NODE_MOTOR: return "motor";
    case QVBOARD_NODE_RTC: return "rtc0";
    case QVBOARD_NODE_WATCHDOG: return "watchdog";
    case QVBOARD_NODE_MSYS: return "msys";
    case QVBOARD_NODE_DEVINFO: return "qv_devinfo";
    case QVBOARD_NODE_MEM: return "mem";
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// GPIO driver.

struct Line {
    int gpio, type, major, minor, dir;
};

std::vector<Line> LoadLines()
{
    std::vector<Line> lines;
    std::string s;
    if (!ReadFile(PathOf("pinctl/lines"), &s)) {
        return lines;
    }
    size_t pos = 0;
    while (pos < s.size()) {
        size_t nl = s.find('\n', pos);
        std::string row = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? s.size() : nl + 1;
        std::vector<long long> n = Numbers(row);
        if (n.size() == 5) {
            lines.push_back({int(n[0]), int(n[1]), int(n[2]), int(n[3]), int(n[4])});
        }
    }
    return lines;
}

int SaveLines(const std::vector<Line> &lines)
{
    std::string s;
    for (const Line &l : lines) {
        s += std::to_string(l.gpio) + " " + std::to_string(l.type) + " " + std::to_string(l.major) +
             " " + std::to_string(l.minor) + " " + std::to_string(l.dir) + "\n";
    }
    return WriteFileAtomic(PathOf("pinctl/lines"), s);
}

int GpioNumber(const GpioInfo &g)
{
    return static_cast<int>(g.group_bit.group * 32 + g.group_bit.bit);
}

Line *FindLine(std::vector<Line> &lines, const GpioInfo &g)
{
    for (Line &l : lines) {
        if (l.gpio == GpioNumber(g) && l.type == int(g.type) && l.major == int(g.major_id) &&
            l.minor == int(g.minor_id)) {
            return &l;
        }
    }
    return nullptr;
}

int GpioLevelLocked(int gpio)
{
    return IntOr("gpio/" + std::to_string(gpio), 0) ? 1 : 0;
}

void GpioDriveLocked(int gpio, int level)
{
    WriteInt("gpio/" + std::to_string(gpio), level);
    AppendLine(PathOf("gpio/" + std::to_string(gpio) + ".log"), Stamp() + " " + std::to_string(level));
}

int PinctlIoctl(unsigned long req, void *arg)
{
    if (arg == nullptr) {
        return -EFAULT;
    }
    std::vector<Line> lines = LoadLines();
    if (req == kPinctlRegister) {
        for (const GpioNode *n = static_cast<const GpioNode *>(arg); n != nullptr; n = n->next) {
            const GpioInfo &g = n->info;
            if (FindLine(lines, g)) {
                continue;
            }
            int gpio = GpioNumber(g);
            if (gpio < 0 || gpio >= kMaxGpio || g.mux_count > 3) {
                return -EINVAL;
            }
            int dir = g.dir == 1 ? 1 : 0;
            lines.push_back({gpio, int(g.type), int(g.major_id), int(g.minor_id), dir});
            if (dir == 0) {
                int first = (int(g.type) == kGpioTypeUsbPwr || int(g.type) == kGpioTypeBtRst) ? 1 : 0;
                GpioDriveLocked(gpio, first);
            }
        }
        return SaveLines(lines) == 0 ? 0 : -EIO;
    }
    const GpioInfo &g = static_cast<const GpioNode *>(arg)->info;
    Line *l = FindLine(lines, g);
    switch (req) {
    case kPinctlGet:
        if (g.dir != 1 || l == nullptr) {
            return -EINVAL;
        }
        return GpioLevelLocked(l->gpio);
    case kPinctlHigh:
    case kPinctlLow: {
        if (l == nullptr) {
            return -EINVAL;
        }
        int want = req == kPinctlHigh ? 1 : 0;
        if (l->dir == 0) {
            GpioDriveLocked(l->gpio, want);
        }
        int got = GpioLevelLocked(l->gpio);
        if (FaultTakeLocked("gpio:" + std::to_string(l->gpio) + ":stuck")) {
            got = !want;
        }
        return got == want ? 0 : -EINVAL;
    }
    case kPinctlDir:
        if (l == nullptr) {
            return -EINVAL;
        }
        if (l->dir != (g.dir == 1 ? 1 : 0)) {
            l->dir = g.dir == 1 ? 1 : 0;
            if (l->dir == 0) {
                GpioDriveLocked(l->gpio, 0);
            }
            if (SaveLines(lines) != 0) {
                return -EPERM;
            }
        }
        return 0;
    default:
        return -EINVAL;
    }
}

// Process ids holding the GPIO driver open; the last close drops every registration.
void PinctlUsers(int delta)
{
    std::string s;
    ReadFile(PathOf("pinctl/users"), &s);
    std::vector<long long> pids = Numbers(s);
    std::vector<long long> keep;
    long long self = getpid();
    bool removed = false;
    for (long long p : pids) {
        if (delta < 0 && !removed && p == self) {
            removed = true;
            continue;
        }
        if (PidAlive(p)) {
            keep.push_back(p);
        }
    }
    if (delta > 0) {
        keep.push_back(self);
    }
    std::string out;
    for (long long p : keep) {
        out += std::to_string(p) + "\n";
    }
    WriteFileAtomic(PathOf("pinctl/users"), out);
    if (keep.empty()) {
        SaveLines({});
    }
}

// ---------------------------------------------------------------------------------------------
// PWM LED driver.

int PwmIoctl(unsigned long req, void *arg)
{
    if (arg == nullptr) {
        return -EFAULT;
    }
    const PwmReq *r = static_cast<const PwmReq *>(arg);
    if (req == kPwmBoard) {
        return WriteInt("pwm_led/board", r->b) == 0 ? 0 : -EIO;
    }
    if (req == kPwmSet) {
        if (r->a >= 8 || r->b > 100) {
            return -EINVAL;
        }
        std::string ch = std::to_string(r->a);
        WriteInt("pwm_led/" + ch, r->b);
        AppendLine(PathOf("pwm_led/" + ch + ".log"), Stamp() + " " + std::to_string(r->b));
        return 0;
    }
    return -EINVAL;
}

// ---------------------------------------------------------------------------------------------
// Lens motor driver.

int MotorIoctl(unsigned long req, void *arg)
{
    if (arg == nullptr) {
        return -EFAULT;
    }
    std::string info;
    ReadFile(PathOf("motor/info"), &info);
    std::vector<long long> n = Numbers(info);
    while (n.size() < 3) {
        n.push_back(n.empty() ? 2 : 1);
    }
    if (req == kMotorInfo) {
        uint32_t *out = static_cast<uint32_t *>(arg);
        out[0] = uint32_t(n[0]);
        out[1] = uint32_t(n[1]);
        out[2] = uint32_t(n[2]);
        return 0;
    }
    MotorReq *r = static_cast<MotorReq *>(arg);
    if (r->motor < 0 || r->motor >= n[0] || r->motor >= 2) {
        return -EINVAL;
    }
    std::string m = "motor/" + std::to_string(r->motor);
    int64_t pos = IntOr(m + ".pos", 0);
    switch (req) {
    case kMotorQ1: r->result = int32_t(IntOr(m + ".q1", pos)); break;
    case kMotorQ7: r->result = int32_t(IntOr(m + ".q7", 0)); break;
    case kMotorMove3:
    case kMotorMove9:
        WriteInt(m + ".pos", pos + r->steps);
        r->result = r->steps;
        break;
    default: return -EINVAL;
    }
    AppendLine(PathOf("motor/log"), Stamp() + " " + std::to_string(req) + " " + std::to_string(r->motor) +
                                        " " + std::to_string(r->dir) + " " + std::to_string(r->steps));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// RTC, watchdog, chip system driver, device information.

int RtcIoctl(unsigned long req, void *arg)
{
    if (arg == nullptr) {
        return -EFAULT;
    }
    struct rtc_time *rt = static_cast<struct rtc_time *>(arg);
    time_t now = time(nullptr);
    if (req == RTC_RD_TIME) {
        // The clock set on the board, as an offset from this PC's; a time_t of 32 bits cannot
        // go past 2038, and such a setting reads as an invalid clock.
        const int64_t set = int64_t(now) + IntOr("rtc", 0);
        if (set < std::numeric_limits<time_t>::min() || set > std::numeric_limits<time_t>::max()) {
            return -EINVAL;
        }
        time_t t = time_t(set);
        struct tm tm;
        gmtime_r(&t, &tm);
        memset(rt, 0, sizeof *rt);
        rt->tm_sec = tm.tm_sec;
        rt->tm_min = tm.tm_min;
        rt->tm_hour = tm.tm_hour;
        rt->tm_mday = tm.tm_mday;
        rt->tm_mon = tm.tm_mon;
        rt->tm_year = tm.tm_year;
        rt->tm_wday = tm.tm_wday;
        rt->tm_yday = tm.tm_yday;
        return 0;
    }
    if (req == RTC_SET_TIME) {
        if (rt->tm_sec < 0 || rt->tm_sec > 59 || rt->tm_min < 0 || rt->tm_min > 59 || rt->tm_hour < 0 ||
            rt->tm_hour > 23 || rt->tm_mday < 1 || rt->tm_mday > 31 || rt->tm_mon < 0 || rt->tm_mon > 11 ||
            rt->tm_year < 70) {
            return -EINVAL;
        }
        struct tm tm = {};
        tm.tm_sec = rt->tm_sec;
        tm.tm_min = rt->tm_min;
        tm.tm_hour = rt->tm_hour;
        tm.tm_mday = rt->tm_mday;
        tm.tm_mon = rt->tm_mon;
        tm.tm_year = rt->tm_year;
        time_t t = timegm(&tm);
        WriteInt("rtc", int64_t(t) - int64_t(now));
        AppendLine(PathOf("rtc.log"), Stamp() + " set " + std::to_string(int64_t(t)));
        return 0;
    }
    return -ENOTTY;
}

std::vector<long long> WatchdogState()
{
    std::string s;
    ReadFile(PathOf("watchdog"), &s);
    std::vector<long long> n = Numbers(s);
    while (n.size() < 4) {
        n.push_back(0);
    }
    return n;  // open-pid timeout feeds sets
}

void SaveWatchdog(const std::vector<long long> &n)
{
    WriteFileAtomic(PathOf("watchdog"), std::to_string(n[0]) + " " + std::to_string(n[1]) + " " +
                                            std::to_string(n[2]) + " " + std::to_string(n[3]) + "\n");
}

int WatchdogIoctl(unsigned long req, void *arg)
{
    std::vector<long long> st = WatchdogState();
    switch (req) {
    case WDIOC_SETTIMEOUT: {
        if (arg == nullptr) {
            return -EFAULT;
        }
        int secs = *static_cast<int *>(arg);
        if (secs <= 0 || secs > 65535) {
            return -EINVAL;
        }
        st[1] = secs;
        st[3]++;
        SaveWatchdog(st);
        AppendLine(PathOf("watchdog.log"), Stamp() + " timeout " + std::to_string(secs));
        return 0;
    }
    case WDIOC_GETTIMEOUT:
        if (arg == nullptr) {
            return -EFAULT;
        }
        *static_cast<int *>(arg) = int(st[1]);
        return 0;
    case WDIOC_KEEPALIVE:
        st[2]++;
        SaveWatchdog(st);
        AppendLine(PathOf("watchdog.log"), Stamp() + " feed");
        return 0;
    default:
        return -ENOTTY;
    }
}

int MsysIoctl(unsigned long req, void *arg)
{
    if (req != kMsysTemp) {
        return -EINVAL;
    }
    if (arg == nullptr) {
        return -EFAULT;
    }
    int32_t t = int32_t(IntOr("msys/temperature", 50));
    memcpy(arg, &t, sizeof t);
    return 0;
}

int DevinfoIoctl(unsigned long req, void *arg)
{
    if (req != QVBOARD_DEVINFO_READ) {
        return -ENOTTY;
    }
    if (arg == nullptr) {
        return -EFAULT;
    }
    const DevinfoReq *r = static_cast<const DevinfoReq *>(arg);
    if ((r->flash_type != 0 && r->flash_type != 2) || r->buffer == 0) {
        return -EINVAL;
    }
    std::string data;
    if (!ReadFile(PathOf("devinfo.bin"), &data)) {
        return -EIO;
    }
    size_t avail = r->offset < data.size() ? data.size() - r->offset : 0;
    size_t n = r->length < avail ? r->length : avail;
    int shortlen = FaultTakeLocked("devinfo:short");
    if (shortlen > 0 && size_t(shortlen) < n) {
        n = size_t(shortlen);
    }
    if (n > 0) {
        memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(r->buffer)), data.data() + r->offset, n);
    }
    return int(n);
}

// ---------------------------------------------------------------------------------------------
// Pan-tilt driver.

constexpr int kPtHeads = 2;

bool LoadHead(int id, qvboard_pantilt_head *h)
{
    memset(h, 0, sizeof *h);
    h->keep_ms_ud = h->keep_ms_lr = 500;
    std::string s;
    if (!ReadFile(PathOf("pantilt/head" + std::to_string(id)), &s)) {
        return false;
    }
    std::vector<long long> n = Numbers(s);
    if (n.size() < 12) {
        return false;
    }
    int32_t *f[] = {&h->configured, &h->support_dir, &h->ud_total, &h->lr_total, &h->ud_pos, &h->lr_pos,
                    &h->keep_ms_ud, &h->keep_ms_lr, &h->keep_ud, &h->keep_lr, &h->resets, &h->moves};
    for (size_t i = 0; i < 12; ++i) {
        *f[i] = int32_t(n[i]);
    }
    return true;
}

void SaveHead(int id, const qvboard_pantilt_head &h)
{
    const int32_t f[] = {h.configured, h.support_dir, h.ud_total, h.lr_total, h.ud_pos, h.lr_pos,
                         h.keep_ms_ud, h.keep_ms_lr, h.keep_ud, h.keep_lr, h.resets, h.moves};
    std::string s;
    for (int32_t v : f) {
        s += std::to_string(v) + " ";
    }
    s.back() = '\n';
    WriteFileAtomic(PathOf("pantilt/head" + std::to_string(id)), s);
}

// Wide argument: a position plus any step count the caller sends must not overflow.
int Clamp(int64_t v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : int(v));
}

int PantiltIoctl(unsigned long req, void *arg)
{
    if (arg == nullptr) {
        return -EFAULT;
    }
    if (req == kPtInit) {
        const unsigned char *cfg = static_cast<const unsigned char *>(arg);
        uint32_t count;
        memcpy(&count, cfg, 4);
        if (count > uint32_t(kPtHeads)) {
            return -EINVAL;
        }
        // Saved positions: per head {ud status, ud position, lr status, lr position}.
        int32_t saved[8] = {};
        std::string pos;
        if ((ReadFile(PathOf("pantilt_pos.txt"), &pos) || ReadFile("/mnt/usr/etc/pantilt_pos.txt", &pos)) &&
            pos.size() >= sizeof saved) {
            memcpy(saved, pos.data(), sizeof saved);
        }
        for (int i = 0; i < kPtHeads; ++i) {
            qvboard_pantilt_head h;
            LoadHead(i, &h);
            int resets = h.resets, moves = h.moves;
            memset(&h, 0, sizeof h);
            h.resets = resets;
            h.moves = moves;
            h.keep_ms_ud = h.keep_ms_lr = 500;
            if (uint32_t(i) < count) {
                uint32_t ud, lr, dirs;
                const size_t n = size_t(i);
                memcpy(&ud, cfg + kPtStepInfoOff + n * kPtStepInfoSize + 24, 4);
                memcpy(&lr, cfg + kPtStepInfoOff + n * kPtStepInfoSize + 28, 4);
                memcpy(&dirs, cfg + kPtIoInfoOff + n * kPtIoInfoSize, 4);
                h.configured = 1;
                h.support_dir = int32_t(dirs);
                h.ud_total = int32_t(ud);
                h.lr_total = int32_t(lr);
                h.ud_pos = Clamp(saved[i * 4 + 1], 0, h.ud_total);
                h.lr_pos = Clamp(saved[i * 4 + 3], 0, h.lr_total);
            }
            SaveHead(i, h);
        }
        WriteFileAtomic(PathOf("pantilt/config.bin"),
                        std::string(static_cast<const char *>(arg), kPtConfigSize));
        AppendLine(PathOf("pantilt/log"), Stamp() + " init " + std::to_string(count));
        return 0;
    }
    int32_t id = *static_cast<const int32_t *>(arg);
    qvboard_pantilt_head h;
    if (id < 0 || id >= kPtHeads || !LoadHead(id, &h) || !h.configured) {
        return -EIO;  // -5
    }
    std::string line = Stamp() + " ";
    switch (req) {
    case kPtMove:
    case kPtKeep: {
        const PtMove *m = static_cast<const PtMove *>(arg);
        int d = m->dir;
        if (d <= 0 || (d & (d - 1)) != 0 || (d & h.support_dir) == 0) {
            return -EIO;
        }
        if (req == kPtMove) {
            switch (d) {
            case 2: h.ud_pos = Clamp(int64_t(h.ud_pos) + m->step, 0, h.ud_total); break;
            case 4: h.ud_pos = Clamp(int64_t(h.ud_pos) - m->step, 0, h.ud_total); break;
            case 16: h.lr_pos = Clamp(int64_t(h.lr_pos) - m->step, 0, h.lr_total); break;
            case 32: h.lr_pos = Clamp(int64_t(h.lr_pos) + m->step, 0, h.lr_total); break;
            case 8: h.keep_ud = 0; break;
            case 64: h.keep_lr = 0; break;
            default: break;
            }
            h.moves++;
            line += "move ";
        } else {
            if (d == 2 || d == 4) {
                h.keep_ud = d;
            } else if (d == 16 || d == 32) {
                h.keep_lr = d;
            } else if (d == 8) {
                h.keep_ud = 0;
            } else if (d == 64) {
                h.keep_lr = 0;
            }
            line += "keep ";
        }
        line += std::to_string(id) + " " + std::to_string(d) + " " + std::to_string(m->step);
        break;
    }
    case kPtKeepTime: {
        const PtKeep *k = static_cast<const PtKeep *>(arg);
        h.keep_ms_ud = h.keep_ms_lr = k->ms;
        line += "keeptime " + std::to_string(id) + " " + std::to_string(k->ms);
        break;
    }
    case kPtReset:
        h.ud_pos = h.ud_total / 2;
        h.lr_pos = h.lr_total / 2;
        h.keep_ud = h.keep_lr = 0;
        h.resets++;
        line += "reset " + std::to_string(id);
        break;
    default:
        return -EPERM;  // -1
    }
    SaveHead(id, h);
    AppendLine(PathOf("pantilt/log"), line);
    return 0;
}

const char kStub[] =
    "#!/bin/sh\n"
    "# Recording stub of the simulated board: logs its call and never acts on the host.\n"
    "d=$(dirname \"$0\")/..\n"
    "printf '%s %s\\n' \"$(date +%s.%N)\" \"$(basename \"$0\") $*\" >> \"$d/commands.log\"\n"
    "exit 0\n";
const char *const kStubs[] = {"reboot", "poweroff", "halt", "shutdown", "hwclock"};
const char kDefaultCmdline[] =
    "console=ttyS0,115200 rootfstype=squashfs,ubifs init=/linuxrc "
    "mtdparts=nand0:1664k@0x140000(BOOT0),256k(ENV),5m(KERNEL),5m(RECOVERY),-(UBI)\n";

int MkdirP(const std::string &path)
{
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            return -errno;
        }
    }
    return 0;
}

thread_local std::string g_prepared;

}  // namespace

extern "C" {

const char *qvboard_dir(void)
{
    const char *d = getenv(QVBOARD_ENV);
    return (d && *d) ? d : nullptr;
}

int qvboard_prepare(const char *dir)
{
    if (dir == nullptr || *dir == '\0') {
        return -EINVAL;
    }
    std::string d(dir);
    struct stat st;
    if (g_prepared == d && stat((d + "/bin/reboot").c_str(), &st) == 0) {
        return 0;
    }
    for (const char *sub : {"", "/proc", "/dev", "/gpio", "/pinctl", "/pwm_led", "/motor", "/msys",
                            "/pantilt", "/faults", "/bin"}) {
        int rc = MkdirP(d + sub);
        if (rc != 0) {
            return rc;
        }
    }
    auto defaults = [&](const std::string &rel, const char *text) {
        std::string p = d + "/" + rel;
        if (stat(p.c_str(), &st) != 0) {
            int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ssize_t n = write(fd, text, strlen(text));
                (void)n;
                close(fd);
            }
        }
    };
    defaults("proc/cmdline", kDefaultCmdline);
    defaults("msys/temperature", "50\n");
    defaults("motor/info", "2 1 1\n");
    for (const char *name : kStubs) {
        std::string p = d + "/bin/" + name;
        if (stat(p.c_str(), &st) != 0) {
            std::string tmp = p + ".tmp." + std::to_string(getpid());
            int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
            if (fd < 0) {
                return -errno;
            }
            ssize_t n = write(fd, kStub, sizeof kStub - 1);
            close(fd);
            if (n != ssize_t(sizeof kStub - 1) || rename(tmp.c_str(), p.c_str()) != 0) {
                unlink(tmp.c_str());
                return -EIO;
            }
        }
    }
    g_prepared = d;
    return 0;
}

const char *qvboard_path(const char *rel, char *buf, size_t size)
{
    snprintf(buf, size, "%s/%s", Dir().c_str(), rel ? rel : "");
    return buf;
}

int qvboard_node_of(const char *path)
{
    if (path == nullptr || strncmp(path, "/dev/", 5) != 0) {
        return QVBOARD_NODE_NONE;
    }
    for (int n = QVBOARD_NODE_PINCTL; n <= QVBOARD_NODE_MEM; ++n) {
        if (strcmp(path + 5, NodeName(n)) == 0) {
            return n;
        }
    }
    return QVBOARD_NODE_NONE;
}

int qvboard_node_open(int node, int flags)
{
    const char *name = NodeName(node);
    if (name == nullptr) {
        return -ENODEV;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    int err = FaultTakeLocked(std::string("open:") + name);
    if (err != 0) {
        return -err;
    }
    int acc = flags & O_ACCMODE;
    int cloexec = flags & O_CLOEXEC;
    switch (node) {
    case QVBOARD_NODE_MEM: {
        std::string p = PathOf("physmem");
        int fd = open(p.c_str(), O_RDWR | O_CREAT | cloexec, 0600);
        if (fd < 0) {
            return -errno;
        }
        struct stat st;
        if (fstat(fd, &st) == 0 && st.st_size != off_t(QVBOARD_PHYSMEM_SIZE) &&
            ftruncate(fd, off_t(QVBOARD_PHYSMEM_SIZE)) != 0) {
            int e = errno;
            close(fd);
            return -e;
        }
        return fd;
    }
    case QVBOARD_NODE_DEVINFO: {
        struct stat st;
        if (stat(PathOf("devinfo.bin").c_str(), &st) != 0) {
            return -ENOENT;
        }
        break;
    }
    case QVBOARD_NODE_WATCHDOG: {
        std::vector<long long> st = WatchdogState();
        if (st[0] != 0 && PidAlive(st[0])) {
            return -EBUSY;
        }
        st[0] = getpid();
        SaveWatchdog(st);
        AppendLine(PathOf("watchdog.log"), Stamp() + " open");
        break;
    }
    case QVBOARD_NODE_PINCTL:
        PinctlUsers(+1);
        break;
    default:
        break;
    }
    int fd = open("/dev/null", acc | cloexec);
    return fd >= 0 ? fd : -errno;
}

void qvboard_node_close(int node)
{
    BoardLock lock;
    if (!lock.ok()) {
        return;
    }
    if (node == QVBOARD_NODE_PINCTL) {
        PinctlUsers(-1);
    } else if (node == QVBOARD_NODE_WATCHDOG) {
        std::vector<long long> st = WatchdogState();
        st[0] = 0;
        SaveWatchdog(st);
        AppendLine(PathOf("watchdog.log"), Stamp() + " close");
    }
}

int qvboard_node_ioctl(int node, unsigned long request, void *arg)
{
    const char *name = NodeName(node);
    if (name == nullptr) {
        return -ENOTTY;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    char hex[32];
    snprintf(hex, sizeof hex, "%lx", request);
    int err = FaultTakeLocked(std::string("ioctl:") + name + ":" + hex);
    if (err == 0) {
        err = FaultTakeLocked(std::string("ioctl:") + name);
    }
    if (err != 0) {
        return -err;
    }
    switch (node) {
    case QVBOARD_NODE_PINCTL: return PinctlIoctl(request, arg);
    case QVBOARD_NODE_PANTILT: return PantiltIoctl(request, arg);
    case QVBOARD_NODE_PWMLED: return PwmIoctl(request, arg);
    case QVBOARD_NODE_MOTOR: return MotorIoctl(request, arg);
    case QVBOARD_NODE_RTC: return RtcIoctl(request, arg);
    case QVBOARD_NODE_WATCHDOG: return WatchdogIoctl(request, arg);
    case QVBOARD_NODE_MSYS: return MsysIoctl(request, arg);
    case QVBOARD_NODE_DEVINFO: return DevinfoIoctl(request, arg);
    default: return -ENOTTY;
    }
}

const char *qvboard_map_path(const char *path, char *buf, size_t size)
{
    std::string d = Dir();
    if (path != nullptr && !d.empty() && (strncmp(path, "/proc/", 6) == 0 || strncmp(path, "/dev/", 5) == 0)) {
        qvboard_prepare(d.c_str());
        snprintf(buf, size, "%s%s", d.c_str(), path);
    } else {
        snprintf(buf, size, "%s", path ? path : "");
    }
    return buf;
}

int qvboard_fault_take(const char *point)
{
    BoardLock lock;
    return lock.ok() && point ? FaultTakeLocked(point) : 0;
}

int qvboard_fault_set(const char *point, int err, int count)
{
    if (point == nullptr || strchr(point, '/') != nullptr) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    std::string text = std::to_string(err);
    if (count > 0) {
        text += " " + std::to_string(count);
    }
    return WriteFileAtomic(PathOf(std::string("faults/") + point), text + "\n");
}

int qvboard_fault_clear(const char *point)
{
    if (point == nullptr || strchr(point, '/') != nullptr) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    return unlink(PathOf(std::string("faults/") + point).c_str()) == 0 || errno == ENOENT ? 0 : -errno;
}

int qvboard_devinfo_write(const qvboard_devinfo *info)
{
    if (info == nullptr) {
        return -EINVAL;
    }
    unsigned char area[QVBOARD_DEVINFO_SIZE] = {};
    memcpy(area + 8, info->mac, 6);
    memcpy(area + 14, info->serial, 8);
    memcpy(area + 22, info->batch, 9);
    memcpy(area + 33, info->oem, 7);
    auto le32 = [&](size_t off, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) {
            area[off + i] = uint8_t(v >> (8 * i));
        }
    };
    le32(40, info->hw_version);
    le32(52, info->board_version);
    le32(128, info->check);
    for (size_t i = 0; i < 8; ++i) {
        le32(192 + 8 * i, info->versions[i][0]);
        le32(196 + 8 * i, info->versions[i][1]);
    }
    return qvboard_devinfo_write_raw(area, sizeof area);
}

int qvboard_devinfo_write_raw(const void *data, size_t len)
{
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    return WriteFileAtomic(PathOf("devinfo.bin"), std::string(static_cast<const char *>(data), len));
}

int qvboard_gpio_set(int gpio, int level)
{
    if (gpio < 0 || gpio >= kMaxGpio || (level != 0 && level != 1)) {
        return -EINVAL;
    }
    BoardLock lock;
    return lock.ok() ? WriteInt("gpio/" + std::to_string(gpio), level) : -ENODEV;
}

int qvboard_gpio_get(int gpio)
{
    if (gpio < 0 || gpio >= kMaxGpio) {
        return -EINVAL;
    }
    BoardLock lock;
    return lock.ok() ? GpioLevelLocked(gpio) : -ENODEV;
}

static int ReadHistory(const std::string &rel, qvboard_event *events, int max)
{
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    std::string s;
    if (!ReadFile(PathOf(rel), &s)) {
        return 0;
    }
    int count = 0;
    size_t pos = 0;
    while (pos < s.size() && count < max) {
        size_t nl = s.find('\n', pos);
        std::string row = s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? s.size() : nl + 1;
        long long sec = 0, val = 0;
        long nsec = 0;
        if (sscanf(row.c_str(), "%lld.%ld %lld", &sec, &nsec, &val) == 3) {
            events[count].sec = sec;
            events[count].nsec = int32_t(nsec);
            events[count].value = int32_t(val);
            ++count;
        }
    }
    return count;
}

int qvboard_gpio_history(int gpio, qvboard_event *events, int max)
{
    if (gpio < 0 || gpio >= kMaxGpio || (events == nullptr && max > 0)) {
        return -EINVAL;
    }
    return ReadHistory("gpio/" + std::to_string(gpio) + ".log", events, max);
}

int qvboard_gpio_registered(int gpio, int *type, int *major, int *minor, int *dir)
{
    BoardLock lock;
    if (!lock.ok()) {
        return 0;
    }
    for (const Line &l : LoadLines()) {
        if (l.gpio == gpio) {
            if (type) *type = l.type;
            if (major) *major = l.major;
            if (minor) *minor = l.minor;
            if (dir) *dir = l.dir;
            return 1;
        }
    }
    return 0;
}

int qvboard_gpio_registered_count(void)
{
    BoardLock lock;
    return lock.ok() ? int(LoadLines().size()) : 0;
}

int qvboard_pwm_duty(int channel)
{
    BoardLock lock;
    return lock.ok() ? int(IntOr("pwm_led/" + std::to_string(channel), -1)) : -1;
}

int qvboard_pwm_history(int channel, qvboard_event *events, int max)
{
    return ReadHistory("pwm_led/" + std::to_string(channel) + ".log", events, max);
}

int64_t qvboard_pwm_board(void)
{
    BoardLock lock;
    return lock.ok() ? IntOr("pwm_led/board", -1) : -1;
}

int qvboard_read_int(const char *rel, int64_t *value)
{
    if (rel == nullptr || value == nullptr) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    return ReadInt(rel, value) ? 0 : -ENOENT;
}

int qvboard_write_int(const char *rel, int64_t value)
{
    if (rel == nullptr) {
        return -EINVAL;
    }
    BoardLock lock;
    return lock.ok() ? WriteInt(rel, value) : -ENODEV;
}

int qvboard_read_text(const char *rel, char *buf, size_t size)
{
    if (rel == nullptr || buf == nullptr || size == 0) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    std::string s;
    if (!ReadFile(PathOf(rel), &s)) {
        return -ENOENT;
    }
    size_t n = s.size() < size - 1 ? s.size() : size - 1;
    memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return int(n);
}

int qvboard_write_text(const char *rel, const char *text)
{
    if (rel == nullptr || text == nullptr) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    std::string p = PathOf(rel);
    size_t slash = p.rfind('/');
    MkdirP(p.substr(0, slash));
    return WriteFileAtomic(p, text);
}

int qvboard_pantilt_get(int head, qvboard_pantilt_head *out)
{
    if (out == nullptr || head < 0 || head >= kPtHeads) {
        return -EINVAL;
    }
    BoardLock lock;
    if (!lock.ok()) {
        return -ENODEV;
    }
    return LoadHead(head, out) ? 0 : -ENOENT;
}

}  // extern "C"
