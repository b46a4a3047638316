#include "app/app.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/weak_ptr.hpp>

#include "qves/event_service.h"
#include "qves/log.h"
#include "qves/watchdog.h"

namespace app {

// Feeds the watchdog from the watched loop. The heartbeat travels as a framework task, which no
// Clear() of the daemon's own messages can drop, and only one is in flight at a time, so a stuck
// loop does not pile them up.
class AppInterface::Heartbeat {
 public:
  explicit Heartbeat(int id) : id_(id) {}
  // From the monitor thread.
  static void Ping(const std::shared_ptr<Heartbeat>& hb, const boost::weak_ptr<qves::EventService>& service) {
    boost::shared_ptr<qves::EventService> s = service.lock();
    if (!s || hb->pending_.exchange(true)) return;
    s->PostTask([hb] {
      hb->pending_ = false;
      WatchDog_FeedDog(hb->id_);
    });
  }

 private:
  int id_;
  std::atomic<bool> pending_{false};
};

AppInterface::AppInterface(const std::string& app_name, int flags)
    : app_name_(app_name), flags_(flags) {}

AppInterface::~AppInterface() {
  if (watchdog_id_ >= 0) WatchDog_Unregister(watchdog_id_);
}

bool AppInterface::OnExitApp(EventServicePtr) { return true; }

bool AppInterface::InitWatchdog(EventServicePtr event_service, int timeout_s, int period_s) {
  if (!event_service || timeout_s < 1 || period_s < 1) {
    __sys_log("MOD_BASE", 3, __FILE__, __func__, __LINE__,
              "InitWatchdog refused: service %p, time-out %d s, period %d s",
              static_cast<void*>(event_service.get()), timeout_s, period_s);
    return false;
  }
  if (watchdog_id_ >= 0) WatchDog_Unregister(watchdog_id_);
  const std::string name = event_service->name().empty() ? app_name_ : event_service->name();
  const int id = WatchDog_Register(name.c_str(), timeout_s);
  if (id < 0) return false;
  heartbeat_ = std::make_shared<Heartbeat>(id);
  watchdog_id_ = id;
  std::shared_ptr<Heartbeat> hb = heartbeat_;
  boost::weak_ptr<qves::EventService> weak(event_service);
  qves::WatchDogSetPing(id, period_s, [hb, weak] { Heartbeat::Ping(hb, weak); });
  __sys_log("MOD_BASE", 6, __FILE__, __func__, __LINE__,
            "watchdog armed for \"%s\": time-out %d s, heartbeat every %d s", name.c_str(),
            timeout_s, period_s);
  return true;
}

void AppInterface::Feeddog() {
  if (watchdog_id_ >= 0) WatchDog_FeedDog(watchdog_id_);
}

void App::DebugPrint(int argc, char** argv) {
  std::string args;
  for (int i = 0; argv != nullptr && i < argc; ++i) {
    if (argv[i] == nullptr) break;
    if (i > 0) args += ' ';
    args += argv[i];
  }
  const char* prog = (argc > 0 && argv && argv[0]) ? argv[0] : program_invocation_name;
  std::printf("==================================================\n"
              "program : %s (pid %d)\n"
              "args    : %s\n"
              "build   : %s %s, gcc %d.%d\n"
              "==================================================\n",
              prog, static_cast<int>(getpid()), args.c_str(), __DATE__, __TIME__, __GNUC__,
              __GNUC_MINOR__);
  std::fflush(stdout);
  __sys_log("MOD_BASE", 6, __FILE__, __func__, __LINE__, "start %s (pid %d): %s", prog,
            static_cast<int>(getpid()), args.c_str());
}

bool App::AppRunFinish() {
  const char* path = std::getenv("WRITE_FIFO_PATH");
  if (path == nullptr || *path == '\0') {
    __sys_log("MOD_BASE", 4, __FILE__, __func__, __LINE__,
              "WRITE_FIFO_PATH not set: no launcher to tell that start-up is over");
    return false;
  }
  // Non-blocking: a FIFO without a reader fails at once (ENXIO) instead of hanging start-up.
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    __sys_log("MOD_BASE", 4, __FILE__, __func__, __LINE__, "open run-finish fifo %s: %s", path,
              std::strerror(errno));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
    __sys_log("MOD_BASE", 4, __FILE__, __func__, __LINE__, "%s is not a fifo", path);
    ::close(fd);
    return false;
  }
  // "<name> RUN_FINISH", at most 64 bytes: the name is shortened when needed.
  const char suffix[] = " RUN_FINISH";
  const size_t max_name = 64 - (sizeof(suffix) - 1);
  char msg[65];
  const char* name = program_invocation_short_name;
  size_t n = std::strlen(name);
  if (n > max_name) n = max_name;
  std::memcpy(msg, name, n);
  std::memcpy(msg + n, suffix, sizeof(suffix) - 1);
  const size_t len = n + sizeof(suffix) - 1;
  ssize_t w;
  do {
    w = ::write(fd, msg, len);
  } while (w < 0 && errno == EINTR);
  ::close(fd);
  if (w != static_cast<ssize_t>(len)) {
    __sys_log("MOD_BASE", 4, __FILE__, __func__, __LINE__, "write run-finish to %s: %s", path,
              w < 0 ? std::strerror(errno) : "short write");
    return false;
  }
  __sys_log("MOD_BASE", 6, __FILE__, __func__, __LINE__, "%.*s written to %s",
            static_cast<int>(len), msg, path);
  return true;
}

}  // namespace app
