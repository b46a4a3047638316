// qvboardctl: sets up and inspects the simulated board from a shell.
#include "qvboard/qvboard.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Usage()
{
    fputs(
        "usage: qvboardctl [-d folder] command ...\n"
        "  prepare                                create the board folder\n"
        "  devinfo --board CODE [--mac aa:bb:cc:dd:ee:ff] [--serial 16HEX] [--batch 9DIGITS]\n"
        "          [--oem TEXT] [--hwver N] [--check N] [--size BYTES]\n"
        "                                         write the device-information area\n"
        "  cmdline TEXT                           set the kernel command line\n"
        "  gpio set N LEVEL | get N | history N | lines\n"
        "  pwm get CH | history CH\n"
        "  pantilt HEAD                           print the head's state\n"
        "  fault set POINT ERRNO [COUNT] | clear POINT\n"
        "  get FILE | set FILE TEXT               read or write a file of the folder\n"
        "The folder is -d or $QV_BOARD_SIM.\n",
        stderr);
}

bool ParseNum(const char *s, long long *out)
{
    char *end = nullptr;
    errno = 0;
    long long v = strtoll(s, &end, 0);
    if (end == s || *end != '\0' || errno != 0) {
        return false;
    }
    *out = v;
    return true;
}

bool ParseHexBytes(const char *s, uint8_t *out, size_t n, bool colons)
{
    for (size_t i = 0; i < n; ++i) {
        unsigned v;
        if (sscanf(s, "%2x", &v) != 1 || !isxdigit(static_cast<unsigned char>(s[0])) ||
            !isxdigit(static_cast<unsigned char>(s[1]))) {
            return false;
        }
        out[i] = uint8_t(v);
        s += 2;
        if (colons && i + 1 < n) {
            if (*s != ':') {
                return false;
            }
            ++s;
        }
    }
    return *s == '\0';
}

int Fail(const char *what, int rc)
{
    fprintf(stderr, "qvboardctl: %s: %s\n", what, strerror(rc < 0 ? -rc : rc));
    return 1;
}

int Devinfo(int argc, char **argv)
{
    qvboard_devinfo info;
    memset(&info, 0, sizeof info);
    long long size = -1;
    bool have_board = false;
    for (int i = 0; i < argc; i += 2) {
        if (i + 1 >= argc) {
            Usage();
            return 2;
        }
        std::string k = argv[i];
        const char *v = argv[i + 1];
        long long n = 0;
        bool ok = true;
        if (k == "--board") {
            ok = ParseNum(v, &n) && n >= 0 && n <= 0xFFFFFFFFLL;
            info.board_version = uint32_t(n);
            have_board = ok;
        } else if (k == "--mac") {
            ok = ParseHexBytes(v, info.mac, 6, true);
        } else if (k == "--serial") {
            ok = ParseHexBytes(v, info.serial, 8, false);
        } else if (k == "--batch") {
            ok = strlen(v) == 9;
            for (int j = 0; ok && j < 9; ++j) {
                ok = v[j] >= '0' && v[j] <= '9';
                info.batch[j] = uint8_t(v[j] - '0');
            }
        } else if (k == "--oem") {
            ok = strlen(v) <= 7;
            memcpy(info.oem, v, strnlen(v, 7));
        } else if (k == "--hwver") {
            ok = ParseNum(v, &n);
            info.hw_version = uint32_t(n);
        } else if (k == "--check") {
            ok = ParseNum(v, &n);
            info.check = uint32_t(n);
        } else if (k == "--size") {
            ok = ParseNum(v, &size) && size >= 0 && size <= QVBOARD_DEVINFO_SIZE;
        } else {
            ok = false;
        }
        if (!ok) {
            fprintf(stderr, "qvboardctl: bad value for %s: %s\n", k.c_str(), v);
            return 2;
        }
    }
    if (!have_board) {
        Usage();
        return 2;
    }
    int rc = qvboard_devinfo_write(&info);
    if (rc == 0 && size >= 0 && size < QVBOARD_DEVINFO_SIZE) {
        std::vector<char> area(QVBOARD_DEVINFO_SIZE);
        char path[4096];
        FILE *f = fopen(qvboard_path("devinfo.bin", path, sizeof path), "rb");
        size_t got = f ? fread(area.data(), 1, area.size(), f) : 0;
        if (f) {
            fclose(f);
        }
        rc = got == area.size() ? qvboard_devinfo_write_raw(area.data(), size_t(size)) : -EIO;
    }
    return rc == 0 ? 0 : Fail("devinfo", rc);
}

void PrintHistory(const qvboard_event *ev, int n)
{
    for (int i = 0; i < n; ++i) {
        printf("%lld.%09d %d\n", static_cast<long long>(ev[i].sec), ev[i].nsec, ev[i].value);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int i = 1;
    if (i + 1 < argc && strcmp(argv[i], "-d") == 0) {
        setenv(QVBOARD_ENV, argv[i + 1], 1);
        i += 2;
    }
    if (i >= argc) {
        Usage();
        return 2;
    }
    const char *dir = qvboard_dir();
    if (dir == nullptr) {
        fputs("qvboardctl: no board folder (-d or QV_BOARD_SIM)\n", stderr);
        return 2;
    }
    int prc = qvboard_prepare(dir);
    if (prc != 0) {
        return Fail(dir, prc);
    }
    std::string cmd = argv[i++];
    int rest = argc - i;
    char **a = argv + i;
    long long n = 0, m = 0;
    if (cmd == "prepare") {
        return 0;
    }
    if (cmd == "devinfo") {
        return Devinfo(rest, a);
    }
    if (cmd == "cmdline" && rest == 1) {
        int rc = qvboard_write_text("proc/cmdline", (std::string(a[0]) + "\n").c_str());
        return rc == 0 ? 0 : Fail("cmdline", rc);
    }
    if (cmd == "gpio" && rest >= 1) {
        std::string sub = a[0];
        if (sub == "set" && rest == 3 && ParseNum(a[1], &n) && ParseNum(a[2], &m)) {
            int rc = qvboard_gpio_set(int(n), int(m));
            return rc == 0 ? 0 : Fail("gpio set", rc);
        }
        if (sub == "get" && rest == 2 && ParseNum(a[1], &n)) {
            int rc = qvboard_gpio_get(int(n));
            if (rc < 0) {
                return Fail("gpio get", rc);
            }
            printf("%d\n", rc);
            return 0;
        }
        if (sub == "history" && rest == 2 && ParseNum(a[1], &n)) {
            std::vector<qvboard_event> ev(100000);
            int c = qvboard_gpio_history(int(n), ev.data(), int(ev.size()));
            if (c < 0) {
                return Fail("gpio history", c);
            }
            PrintHistory(ev.data(), c);
            return 0;
        }
        if (sub == "lines" && rest == 1) {
            char buf[65536];
            int rc = qvboard_read_text("pinctl/lines", buf, sizeof buf);
            fputs(rc >= 0 ? buf : "", stdout);
            return 0;
        }
    }
    if (cmd == "pwm" && rest == 2 && ParseNum(a[1], &n)) {
        if (strcmp(a[0], "get") == 0) {
            printf("%d\n", qvboard_pwm_duty(int(n)));
            return 0;
        }
        if (strcmp(a[0], "history") == 0) {
            std::vector<qvboard_event> ev(100000);
            int c = qvboard_pwm_history(int(n), ev.data(), int(ev.size()));
            if (c < 0) {
                return Fail("pwm history", c);
            }
            PrintHistory(ev.data(), c);
            return 0;
        }
    }
    if (cmd == "pantilt" && rest == 1 && ParseNum(a[0], &n)) {
        qvboard_pantilt_head h;
        int rc = qvboard_pantilt_get(int(n), &h);
        if (rc != 0) {
            return Fail("pantilt", rc);
        }
        printf("configured=%d support_dir=%d ud_total=%d lr_total=%d ud_pos=%d lr_pos=%d "
               "keep_ms_ud=%d keep_ms_lr=%d keep_ud=%d keep_lr=%d resets=%d moves=%d\n",
               h.configured, h.support_dir, h.ud_total, h.lr_total, h.ud_pos, h.lr_pos, h.keep_ms_ud,
               h.keep_ms_lr, h.keep_ud, h.keep_lr, h.resets, h.moves);
        return 0;
    }
    if (cmd == "fault" && rest >= 2) {
        if (strcmp(a[0], "set") == 0 && (rest == 3 || rest == 4) && ParseNum(a[2], &n) &&
            (rest == 3 || ParseNum(a[3], &m))) {
            int rc = qvboard_fault_set(a[1], int(n), rest == 4 ? int(m) : 0);
            return rc == 0 ? 0 : Fail("fault set", rc);
        }
        if (strcmp(a[0], "clear") == 0 && rest == 2) {
            int rc = qvboard_fault_clear(a[1]);
            return rc == 0 ? 0 : Fail("fault clear", rc);
        }
    }
    if (cmd == "get" && rest == 1) {
        std::vector<char> buf(1 << 20);
        int rc = qvboard_read_text(a[0], buf.data(), buf.size());
        if (rc < 0) {
            return Fail(a[0], rc);
        }
        fwrite(buf.data(), 1, size_t(rc), stdout);
        return 0;
    }
    if (cmd == "set" && rest == 2) {
        int rc = qvboard_write_text(a[0], a[1]);
        return rc == 0 ? 0 : Fail(a[0], rc);
    }
    Usage();
    return 2;
}
