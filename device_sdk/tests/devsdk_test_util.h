/* Helpers for the frame, GPIO and LED tests: the simulated-board helpers, work run in a child
 * process, and the GPIO state, sleeps and line levels of the GPIO and LED tests. */
#ifndef DEVSDK_TEST_UTIL_H
#define DEVSDK_TEST_UTIL_H

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "QvDeviceSDK_Gpio.h"
#include "QvDeviceSDK_init.h"
#include "qvboard/qvboard.h"
#include "qvboard_testing/board_test_util.h"
#include "qvdev_io.h"

namespace devsdktest {

using qvboardtest::BoardFile;
using qvboardtest::BoardTool;
using qvboardtest::CountOf;
using qvboardtest::FreshBoard;
using qvboardtest::Shell;
using qvboardtest::Slurp;
using qvboardtest::StdoutCapture;

/* Path of the built library. */
inline const char *SharedLibrary()
{
    const char *e = getenv("QVDEVSDK_SO");
    return e && *e ? e : QVDEVSDK_SO_PATH;
}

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

inline bool Root()
{
    return geteuid() == 0;
}

/* Sleeps the SDK asked for while RecordSleep is its sleep hook, in microseconds. */
inline std::vector<unsigned long> g_sleeps;
inline void RecordSleep(unsigned long us)
{
    g_sleeps.push_back(us);
}

/* Drops every GPIO line the SDK has registered and forgets the board version in use. */
inline void ResetGpioState()
{
    QV_DeviceSDK_GPIO_DeInit();
    while (_g_gpio_info_node_list != nullptr) {
        Gpio_Info_Node *next = _g_gpio_info_node_list->pNext;
        free(_g_gpio_info_node_list);
        _g_gpio_info_node_list = next;
    }
    QvDeviceSDK_VerUsed = -1;
}

/* Each test on a fresh board, with the SDK's GPIO state reset before and after and its sleeps
 * recorded instead of slept. Reset() may release more of the SDK first. */
class GpioBoardTest : public ::testing::Test {
protected:
    virtual void Reset() { ResetGpioState(); }
    void SetUp() override
    {
        Reset();
        FreshBoard();
        g_sleeps.clear();
        qvio_set_sleep_hook(RecordSleep);
    }
    void TearDown() override
    {
        qvio_set_sleep_hook(nullptr);
        Reset();
    }
};

/* Levels a GPIO line was driven to, oldest first. */
inline std::vector<int> Levels(int gpio)
{
    qvboard_event ev[256];
    int n = qvboard_gpio_history(gpio, ev, 256);
    std::vector<int> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(ev[i].value);
    }
    return out;
}

}  // namespace devsdktest

#endif
