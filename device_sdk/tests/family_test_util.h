/* Small helpers shared by the motor, RTC, serial, pan-tilt and Ethernet tests. */
#ifndef FAMILY_TEST_UTIL_H
#define FAMILY_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "qvboard_testing/board_test_util.h"

namespace famtest {

using qvboardtest::CountOf;
using qvboardtest::Shell;
using qvboardtest::Slurp;

/* Every board code the SDK knows, in ascending order. */
inline const std::vector<uint32_t> &AllBoards()
{
    static const std::vector<uint32_t> codes = {
        0x3012, 0x3013, 0x301A, 0x301E, 0x301F, 0x3020, 0x3052, 0x305A, 0x305F, 0x3060, 0x309A, 0x30A0,
        0x30DA, 0x311A, 0x315A, 0x319A, 0x31DA, 0x321A, 0x4002, 0x4003, 0x4004, 0x4006, 0x4008, 0x4042,
        0x4043, 0x4044, 0x4083, 0x4088, 0x40C3, 0x40C8, 0x4103, 0x4108, 0x4143, 0x4183, 0x41C3, 0x4203,
        0x4243, 0x4283, 0x42C3, 0x4303, 0x4343, 0x4383, 0x43C3, 0x4403, 0x5001, 0x5041};
    return codes;
}

inline std::string Hex(uint32_t v)
{
    char b[16];
    snprintf(b, sizeof b, "0x%X", v);
    return b;
}

inline bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string SimDir()
{
    const char *d = getenv("QV_BOARD_SIM");
    return d ? d : "";
}

/* Runs fn in a forked child whose files cannot grow beyond max_bytes (a full disk, or power
 * lost in the middle of a write, as far as the writer can tell); fn's result as a small signed
 * number, or 1000 when the child did not end normally. */
inline int WithFileSizeLimit(rlim_t max_bytes, const std::function<int()> &fn)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {max_bytes, max_bytes};
        setrlimit(RLIMIT_FSIZE, &rl);
        int rc = fn();
        fflush(stdout);
        _exit(rc & 0xFF);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) {
        return 1000;
    }
    return static_cast<signed char>(WEXITSTATUS(st));
}

} // namespace famtest

#endif
