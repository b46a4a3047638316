// The SDK's I/O layer: real device nodes, or the simulated board when QV_BOARD_SIM is set.
#include "qvdev_io.h"

#include "QvDeviceSDK_init.h"
#include "qvboard/qvboard.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

static_assert(QVIO_DEVINFO_READ == QVBOARD_DEVINFO_READ, "one device-information request");
static_assert(sizeof(QvHwInfoReadReq) == 24, "device-information request is 24 bytes");
static_assert(offsetof(QvHwInfoReadReq, length) == 8 && offsetof(QvHwInfoReadReq, buffer) == 16,
              "device-information request layout");

namespace {

// Descriptors that stand for emulated nodes, and which node each is.
constexpr int kMaxFd = 65536;
unsigned char g_node_of_fd[kMaxFd];
std::mutex g_fd_mutex;

int NodeOfFd(int fd)
{
    if (fd < 0 || fd >= kMaxFd) {
        return QVBOARD_NODE_NONE;
    }
    std::lock_guard<std::mutex> lock(g_fd_mutex);
    return g_node_of_fd[fd];
}

void SetNodeOfFd(int fd, int node)
{
    if (fd >= 0 && fd < kMaxFd) {
        std::lock_guard<std::mutex> lock(g_fd_mutex);
        g_node_of_fd[fd] = static_cast<unsigned char>(node);
    }
}

std::string SimBin()
{
    const char *d = qvboard_dir();
    return d ? std::string(d) + "/bin" : std::string();
}

// PATH for programs: the simulated board's stubs come first.
std::string ChildPath()
{
    const char *p = getenv("PATH");
    std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin:/usr/local/sbin:/usr/sbin:/sbin";
    std::string bin = SimBin();
    if (!bin.empty() && path.compare(0, bin.size() + 1, bin + ":") != 0) {
        path = bin + ":" + path;
    }
    return path;
}

// Environment for a child: ours with PATH replaced. Strings live in `store`.
std::vector<char *> ChildEnv(std::vector<std::string> *store)
{
    store->clear();
    for (char **e = environ; e && *e; ++e) {
        if (strncmp(*e, "PATH=", 5) != 0) {
            store->push_back(*e);
        }
    }
    store->push_back("PATH=" + ChildPath());
    std::vector<char *> env;
    for (std::string &s : *store) {
        env.push_back(&s[0]);
    }
    env.push_back(nullptr);
    return env;
}

std::string Resolve(const char *prog, const std::string &path)
{
    if (strchr(prog, '/') != nullptr) {
        return prog;
    }
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t colon = path.find(':', pos);
        std::string dir = path.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + prog;
        if (access(cand.c_str(), X_OK) == 0) {
            return cand;
        }
        if (colon == std::string::npos) {
            break;
        }
        pos = colon + 1;
    }
    return std::string();
}

int WaitChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

// With the simulated board, every program started by this process (also by system(3) in any
// family) finds the board's recording stubs first on PATH.
__attribute__((constructor)) void PutStubsOnPath()
{
    const char *d = qvboard_dir();
    if (d != nullptr && qvboard_prepare(d) == 0) {
        setenv("PATH", ChildPath().c_str(), 1);
    }
}

}  // namespace

extern "C" {

int qvio_sim_active(void)
{
    return qvboard_dir() != nullptr;
}

const char *qvio_sim_dir(void)
{
    return qvboard_dir();
}

int qvio_open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    if (path == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!qvio_sim_active()) {
        return open(path, flags, mode);
    }
    int node = qvboard_node_of(path);
    if (node != QVBOARD_NODE_NONE) {
        int fd = qvboard_node_open(node, flags);
        if (fd < 0) {
            errno = -fd;
            return -1;
        }
        SetNodeOfFd(fd, node);
        return fd;
    }
    char buf[4096];
    return open(qvboard_map_path(path, buf, sizeof buf), flags, mode);
}

int qvio_close(int fd)
{
    int node = NodeOfFd(fd);
    if (node != QVBOARD_NODE_NONE) {
        SetNodeOfFd(fd, QVBOARD_NODE_NONE);
        qvboard_node_close(node);
    }
    return close(fd);
}

int qvio_ioctl(int fd, unsigned long request, void *arg)
{
    int node = NodeOfFd(fd);
    if (node == QVBOARD_NODE_NONE || node == QVBOARD_NODE_MEM) {
        return ioctl(fd, request, arg);
    }
    int rc = qvboard_node_ioctl(node, request, arg);
    if (rc < 0) {
        errno = -rc;
        return -1;
    }
    return rc;
}

ssize_t qvio_read(int fd, void *buf, size_t len)
{
    int node = NodeOfFd(fd);
    if (node != QVBOARD_NODE_NONE && node != QVBOARD_NODE_MEM) {
        errno = EINVAL;
        return -1;
    }
    return read(fd, buf, len);
}

ssize_t qvio_write(int fd, const void *buf, size_t len)
{
    int node = NodeOfFd(fd);
    if (node != QVBOARD_NODE_NONE && node != QVBOARD_NODE_MEM) {
        errno = EINVAL;
        return -1;
    }
    return write(fd, buf, len);
}

void *qvio_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t offset)
{
    if (NodeOfFd(fd) == QVBOARD_NODE_MEM) {
        int err = qvboard_fault_take("mmap:mem");
        if (err == 0 && (offset < 0 || static_cast<unsigned long>(offset) + len > QVBOARD_PHYSMEM_SIZE)) {
            err = EINVAL;
        }
        if (err != 0) {
            errno = err;
            return MAP_FAILED;
        }
    }
    return mmap(addr, len, prot, flags, fd, offset);
}

int qvio_munmap(void *addr, size_t len)
{
    return munmap(addr, len);
}

const char *qvio_path(const char *path, char *buf, size_t size)
{
    if (qvio_sim_active()) {
        return qvboard_map_path(path, buf, size);
    }
    snprintf(buf, size, "%s", path ? path : "");
    return buf;
}

FILE *qvio_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EFAULT;
        return nullptr;
    }
    char buf[4096];
    return fopen(qvio_path(path, buf, sizeof buf), mode);
}

int qvio_replace_file(const char *path, const void *data, size_t len, mode_t mode)
{
    if (path == nullptr || (data == nullptr && len > 0)) {
        errno = EINVAL;
        return -1;
    }
    std::string tmp = std::string(path) + ".XXXXXX";
    int fd = mkostemp(&tmp[0], O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    bool ok = fchmod(fd, mode) == 0;
    while (ok && done < len) {
        ssize_t n = write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0) {
            errno = ENOSPC;
        }
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    int err = ok ? 0 : errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), path) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        errno = err ? err : EIO;
        return -1;
    }
    return 0;
}

int qvio_run_argv(const char *const argv[])
{
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    std::vector<std::string> store;
    std::vector<char *> env = ChildEnv(&store);
    std::string prog = Resolve(argv[0], ChildPath());
    if (prog.empty()) {
        return -1;
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, const_cast<char *const *>(argv), env.data()) != 0) {
        return -1;
    }
    return WaitChild(pid);
}

int qvio_capture_argv(const char *const argv[], char *out, size_t size)
{
    if (argv == nullptr || argv[0] == nullptr || out == nullptr || size == 0) {
        return -1;
    }
    out[0] = '\0';
    std::vector<std::string> store;
    std::vector<char *> env = ChildEnv(&store);
    std::string prog = Resolve(argv[0], ChildPath());
    int p[2];
    if (prog.empty() || pipe2(p, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], STDOUT_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, const_cast<char *const *>(argv), env.data());
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (rc != 0) {
        close(p[0]);
        return -1;
    }
    size_t used = 0;
    char buf[4096];
    for (;;) {
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size_t take = std::min(static_cast<size_t>(n), size - 1 - used);
        memcpy(out + used, buf, take);
        used += take;
    }
    out[used] = '\0';
    close(p[0]);
    return WaitChild(pid);
}

int qvio_start_argv(const char *const argv[])
{
    if (argv == nullptr || argv[0] == nullptr) {
        return -1;
    }
    std::vector<std::string> store;
    std::vector<char *> env = ChildEnv(&store);
    std::string prog = Resolve(argv[0], ChildPath());
    if (prog.empty()) {
        return -1;
    }
    /* A short-lived middle child starts the program and exits, so the program is adopted by
     * init and never waits as our zombie. Its status says whether the start worked. */
    pid_t mid = fork();
    if (mid < 0) {
        return -1;
    }
    if (mid == 0) {
        pid_t pid = -1;
        int rc = posix_spawn(&pid, prog.c_str(), nullptr, nullptr, const_cast<char *const *>(argv), env.data());
        _exit(rc == 0 ? 0 : 1);
    }
    return qvio_exit_ok(WaitChild(mid));
}

int qvio_run_shell(const char *cmd)
{
    if (cmd == nullptr) {
        return -1;
    }
    std::vector<std::string> store;
    std::vector<char *> env = ChildEnv(&store);
    const char *argv[] = {"sh", "-c", cmd, nullptr};
    pid_t pid = vfork();
    if (pid == 0) {
        execve("/bin/sh", const_cast<char *const *>(argv), env.data());
        _exit(127);
    }
    if (pid < 0) {
        return -1;
    }
    return WaitChild(pid);
}

int qvio_exit_ok(int status)
{
    return (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : -1;
}

static void (*g_sleep_hook)(unsigned long) = nullptr;

void qvio_usleep(unsigned long us)
{
    void (*hook)(unsigned long) = __atomic_load_n(&g_sleep_hook, __ATOMIC_ACQUIRE);
    if (hook != nullptr) {
        hook(us);
        return;
    }
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1000000);
    ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void qvio_set_sleep_hook(void (*hook)(unsigned long us))
{
    __atomic_store_n(&g_sleep_hook, hook, __ATOMIC_RELEASE);
}

int qvio_mount(const char *source, const char *target, const char *fstype, unsigned long flags, const char *data)
{
    if (source == nullptr || target == nullptr || fstype == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!qvio_sim_active()) {
        return mount(source, target, fstype, flags, data);
    }
    int err = qvboard_fault_take("mount");
    if (err != 0) {
        errno = err;
        return -1;
    }
    char path[4096];
    std::string opts = (flags & MS_RDONLY) ? "ro" : "rw";
    if (flags & MS_SYNCHRONOUS) opts += ",sync";
    if (flags & MS_DIRSYNC) opts += ",dirsync";
    if (data != nullptr && *data != '\0') opts += std::string(",") + data;
    FILE *f = fopen(qvboard_map_path("/proc/mounts", path, sizeof path), "a");
    if (f == nullptr) {
        return -1;
    }
    fprintf(f, "%s %s %s %s 0 0\n", source, target, fstype, opts.c_str());
    fclose(f);
    f = fopen(qvboard_path("mounts.log", path, sizeof path), "a");
    if (f != nullptr) {
        fprintf(f, "mount %s %s %s %s\n", source, target, fstype, opts.c_str());
        fclose(f);
    }
    return 0;
}

int qvio_umount2(const char *target, int flags)
{
    if (target == nullptr) {
        errno = EFAULT;
        return -1;
    }
    if (!qvio_sim_active()) {
        return umount2(target, flags);
    }
    char path[4096];
    FILE *log = fopen(qvboard_path("mounts.log", path, sizeof path), "a");
    if (log != nullptr) {
        fprintf(log, "umount %s\n", target);
        fclose(log);
    }
    int err = qvboard_fault_take("umount");
    if (err != 0) {
        errno = err;
        return -1;
    }
    /* Drop the last line mounted on the target. */
    const char *mounts = qvboard_map_path("/proc/mounts", path, sizeof path);
    std::vector<std::string> lines;
    FILE *f = fopen(mounts, "r");
    if (f != nullptr) {
        char line[1024];
        while (fgets(line, sizeof line, f) != nullptr) {
            lines.push_back(line);
        }
        fclose(f);
    }
    int found = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        char src[512], dst[512];
        if (sscanf(lines[i].c_str(), "%511s %511s", src, dst) == 2 && strcmp(dst, target) == 0) {
            found = static_cast<int>(i);
        }
    }
    if (found < 0) {
        errno = EINVAL;
        return -1;
    }
    lines.erase(lines.begin() + found);
    std::string text;
    for (const std::string &l : lines) text += l;
    return qvio_replace_file(mounts, text.data(), text.size(), 0644);
}

int qvio_wext(int fd, unsigned long request, void *wrq)
{
    if (!qvio_sim_active()) {
        return ioctl(fd, request, wrq);
    }
    int rc = qvboard_wext(request, wrq);
    if (rc < 0) {
        errno = -rc;
        return -1;
    }
    return rc;
}

int qvio_settimeofday(const struct timeval *tv)
{
    if (tv == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (!qvio_sim_active()) {
        return settimeofday(tv, nullptr);
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    int rc = qvboard_write_int("sysclock", static_cast<int64_t>(tv->tv_sec) - now.tv_sec);
    if (rc == 0) {
        char path[4096];
        FILE *f = fopen(qvboard_path("sysclock.log", path, sizeof path), "a");
        if (f) {
            fprintf(f, "%lld.%06ld set %lld.%06ld\n", static_cast<long long>(now.tv_sec),
                    static_cast<long>(now.tv_usec), static_cast<long long>(tv->tv_sec),
                    static_cast<long>(tv->tv_usec));
            fclose(f);
        }
    }
    if (rc != 0) {
        errno = -rc;
        return -1;
    }
    return 0;
}

}  // extern "C"
