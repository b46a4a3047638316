/* Helpers for the frame, GPIO and LED tests: a fresh simulated board per test, captured
 * standard output, and work run in a child process. */
#ifndef DEVSDK_TEST_UTIL_H
#define DEVSDK_TEST_UTIL_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qvboard/qvboard.h"

namespace devsdktest {

/* Points QV_BOARD_SIM at a new empty board folder for the current test and returns it. */
inline std::string FreshBoard()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qvb.XXXXXX";
    char *d = mkdtemp(&tmpl[0]);
    if (d == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        return std::string();
    }
    setenv(QVBOARD_ENV, d, 1);
    qvboard_prepare(d);
    return d;
}

/* Paths of the built library and the board tool. */
inline const char *SharedLibrary()
{
    const char *e = getenv("QVDEVSDK_SO");
    return e && *e ? e : QVDEVSDK_SO_PATH;
}

inline const char *BoardTool()
{
    const char *e = getenv("QVBOARD_TOOL");
    return e && *e ? e : QVBOARD_TOOL_PATH;
}

inline std::string Slurp(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

inline std::string BoardFile(const char *rel)
{
    char path[4096];
    return Slurp(qvboard_path(rel, path, sizeof path));
}

/* Standard output of the process while it lives; Take() ends the capture. */
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        char tmpl[] = "/tmp/qvcap.XXXXXX";
        fd_ = mkstemp(tmpl);
        unlink(tmpl);
        saved_ = dup(1);
        dup2(fd_, 1);
    }
    ~StdoutCapture() { Take(); }
    std::string Take()
    {
        if (saved_ < 0) {
            return text_;
        }
        fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        lseek(fd_, 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            text_.append(buf, size_t(n));
        }
        close(fd_);
        return text_;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
    std::string text_;
};

/* Runs fn in a forked child (fresh copy of the library's static state as of now); returns
 * what fn returned (empty = success) or a description of how the child ended. */
inline std::string InChild(const std::function<std::string()> &fn)
{
    int p[2];
    if (pipe(p) != 0) {
        return "pipe failed";
    }
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string r = fn();
        ssize_t w = write(p[1], r.data(), r.size());
        (void)w;
        close(p[1]);
        _exit(0);
    }
    close(p[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) {
        out.append(buf, size_t(n));
    }
    close(p[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        out += " (child ended abnormally, status " + std::to_string(st) + ")";
    }
    return out;
}

/* Output of a shell command line built by the test itself. */
inline std::string Run(const std::string &cmd, int *status = nullptr)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    int st = pclose(p);
    if (status) *status = st;
    return out;
}

/* True inside qvboard-sandbox with private IPC, /tmp and network namespaces. */
inline bool Isolated()
{
    const char *s = getenv("QVBOARD_SANDBOXED");
    return s != nullptr && strcmp(s, "1") == 0;
}

#define DEVSDK_NEED_ISOLATION()                                                              \
    do {                                                                                     \
        if (!devsdktest::Isolated()) {                                                       \
            GTEST_SKIP() << "needs qvboard-sandbox (private IPC and /tmp); run through ctest"; \
        }                                                                                    \
    } while (0)

inline int CountOf(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

inline bool Root()
{
    return geteuid() == 0;
}

}  // namespace devsdktest

#endif
