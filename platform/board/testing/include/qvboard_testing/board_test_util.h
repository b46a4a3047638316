/* Helpers for tests on the simulated board: a fresh board folder, the board tool, file and
 * command output, and captured standard output. */
#ifndef QVBOARD_TESTING_BOARD_TEST_UTIL_H
#define QVBOARD_TESTING_BOARD_TEST_UTIL_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qvboard/qvboard.h"

namespace qvboardtest {

/* A new empty folder "<stem>.XXXXXX" under $TMPDIR (or /tmp); empty (and a test failure) when
 * it cannot be made. */
inline std::string MakeTempDir(const char *stem)
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
    char *d = mkdtemp(&tmpl[0]);
    if (d == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << strerror(errno);
        return std::string();
    }
    return d;
}

/* A new empty folder that QV_BOARD_SIM points at from now on; not yet prepared. */
inline std::string NewBoardDir(const char *stem = "qvb")
{
    std::string d = MakeTempDir(stem);
    if (!d.empty()) {
        setenv(QVBOARD_ENV, d.c_str(), 1);
    }
    return d;
}

/* A new board folder, prepared with the defaults; returns its path. */
inline std::string FreshBoard()
{
    std::string d = NewBoardDir();
    if (!d.empty()) {
        qvboard_prepare(d.c_str());
    }
    return d;
}

#ifdef QVBOARD_TOOL_PATH
/* The board tool: $QVBOARD_TOOL, else the one this build made. */
inline const char *BoardTool()
{
    const char *e = getenv("QVBOARD_TOOL");
    return e && *e ? e : QVBOARD_TOOL_PATH;
}
#endif

/* The whole file; empty when it cannot be read. */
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

/* A state file of the current board, by its path inside the board folder. */
inline std::string BoardFile(const char *rel)
{
    char path[4096];
    return Slurp(qvboard_path(rel, path, sizeof path));
}

/* Standard output of a shell command line built by the test itself; `status` gets what
 * pclose returned (-1 when it could not run). */
inline std::string Shell(const std::string &cmd, int *status = nullptr)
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

/* How many times `needle` occurs in `hay` (overlapping ones counted). */
inline int CountOf(const std::string &hay, const std::string &needle)
{
    int n = 0;
    for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1)) {
        ++n;
    }
    return n;
}

/* Standard output of the process while it lives; Take() ends the capture. */
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        char tmpl[] = "/tmp/qvcap.XXXXXX";
        fd_ = mkstemp(tmpl);
        if (fd_ >= 0) {
            unlink(tmpl);
            saved_ = dup(STDOUT_FILENO);
            dup2(fd_, STDOUT_FILENO);
        }
    }
    ~StdoutCapture() { Take(); }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    std::string Take()
    {
        if (saved_ >= 0) {
            fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
            lseek(fd_, 0, SEEK_SET);
            char buf[4096];
            ssize_t n;
            while ((n = read(fd_, buf, sizeof buf)) > 0) {
                text_.append(buf, size_t(n));
            }
            close(fd_);
            fd_ = -1;
        }
        return text_;
    }

private:
    int fd_ = -1;
    int saved_ = -1;
    std::string text_;
};

}  // namespace qvboardtest

#endif
