#include "common/timing/debug_log_printer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace qvas {

volatile LP_LEVEL_S CURRENT_PRINT_LEVEL = LP_LEVEL_ERROR;
const char* const kAlgLogConfigPath = "/mnt/log/alg_log.config";

namespace {

// Bytes of the level file that are looked at: a level is one small number.
constexpr size_t kLevelFileReadMax = 64;
// The loader runs on the processor the recognition threads leave free for housekeeping.
constexpr int kLoaderCpu = 1;

// Never destroyed: a loader thread may still be sleeping while the process exits.
struct LoaderState {
  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  std::atomic<bool> started{false};
  bool stop_requested = false;
  bool ended = true;
  std::string path = kAlgLogConfigPath;
  int poll_ms = kAlgLogConfigPollMs;
};

LoaderState& Loader() {
  static LoaderState* s = new LoaderState;
  return *s;
}

void ReadLevelFile(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return;
  char buf[kLevelFileReadMax];
  size_t n = fread(buf, 1, sizeof(buf), f);
  fclose(f);
  int level = ParseAlgLogLevel(buf, n);
  if (level >= 0) SetDebugPrintLevel(static_cast<LP_LEVEL_S>(level));
}

void ConfigLoaderThread(std::string path, int poll_ms) {
  pthread_setname_np(pthread_self(), "alg_config_loader_thr");
  LoaderState& s = Loader();
  std::unique_lock<std::mutex> lock(s.mu);
  while (!s.stop_requested) {
    lock.unlock();
    ReadLevelFile(path);
    lock.lock();
    s.cv.wait_for(lock, std::chrono::milliseconds(poll_ms), [&] { return s.stop_requested; });
  }
  s.ended = true;
  s.cv.notify_all();
}

}  // namespace

const char* LP_LEVEL_ToString(LP_LEVEL_S level) {
  switch (level) {
    case LP_LEVEL_DEBUG: return "DEBUG";
    case LP_LEVEL_INFO: return "INFO";
    case LP_LEVEL_WARNING: return "WARNING";
    case LP_LEVEL_ERROR: return "ERROR";
    case LP_LEVEL_KEY: return "KEY";
    case LP_LEVEL_NONE: return "NONE";
  }
  return "UNKNOWN";
}

bool SetDebugPrintLevel(LP_LEVEL_S level) {
  CURRENT_PRINT_LEVEL = level;
  return true;
}

int ParseAlgLogLevel(const char* text, size_t len) {
  size_t i = 0;
  while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                     text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool neg = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) {
    neg = text[i] == '-';
    ++i;
  }
  if (i >= len || text[i] < '0' || text[i] > '9') return -1;
  long value = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT_MAX) return -1;  // out of range whatever follows
  }
  if (neg) value = -value;
  if (value < LP_LEVEL_DEBUG || value > LP_LEVEL_NONE) return -1;
  return static_cast<int>(value);
}

void SetDebugLogConfigSource(const std::string& path, int poll_ms) {
  LoaderState& s = Loader();
  std::lock_guard<std::mutex> lock(s.mu);
  s.path = path;
  s.poll_ms = poll_ms;
}

bool InitDebugLogPrinter() {
  LoaderState& s = Loader();
  if (s.started.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.started.load(std::memory_order_relaxed)) return true;
  // A loader that was asked to stop but has not noticed yet still owns `ended`: it is
  // replaced only after it has gone.
  if (!s.ended) return true;
  s.stop_requested = false;
  s.ended = false;
  try {
    std::thread t(ConfigLoaderThread, s.path, s.poll_ms);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(kLoaderCpu, &set);
    pthread_setaffinity_np(t.native_handle(), sizeof(set), &set);  // best effort
    t.detach();
  } catch (...) {
    s.ended = true;  // not reported; the next log call tries again
    return true;
  }
  s.started.store(true, std::memory_order_release);
  return true;
}

int UInitDebugLogPrinter() {
  LoaderState& s = Loader();
  std::unique_lock<std::mutex> lock(s.mu);
  if (!s.started.load(std::memory_order_relaxed)) return 0;
  s.stop_requested = true;
  s.cv.notify_all();
  while (!s.ended) {
    if (!s.cv.wait_for(lock, std::chrono::milliseconds(kAlgLogStopWaitMs), [&] { return s.ended; })) {
      printf("wait config_loader_thr_running\n");
      fflush(stdout);
    }
  }
  s.started.store(false, std::memory_order_release);
  return 0;
}

int DebugLogPrinter(LP_LEVEL_S level, const char* file, unsigned line, const char* format, ...) {
  InitDebugLogPrinter();
  if (level < CURRENT_PRINT_LEVEL || level >= LP_LEVEL_NONE) return 0;

  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm_now;
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm_now);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%y-%m-%d %H:%M:%S", &tm_now);
  const char* base = file ? strrchr(file, '/') : nullptr;
  base = base ? base + 1 : (file ? file : "");

  char head[256];
  int head_len = snprintf(head, sizeof(head), "[%s:%06ld][%s]:%s,%u,", stamp,
                          static_cast<long>(tv.tv_usec), LP_LEVEL_ToString(level), base, line);
  if (head_len < 0) return 0;
  if (static_cast<size_t>(head_len) >= sizeof(head)) head_len = sizeof(head) - 1;

  static const char kNoFormat[] = "";
  if (!format) format = kNoFormat;
  char small[1024];
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int msg_len = vsnprintf(small, sizeof(small), format, ap);
  va_end(ap);
  std::string big;
  const char* msg = small;
  if (msg_len < 0) {
    msg_len = 0;
    small[0] = 0;
  } else if (static_cast<size_t>(msg_len) >= sizeof(small)) {
    big.resize(msg_len + 1);
    vsnprintf(&big[0], big.size(), format, ap2);
    msg = big.data();
  }
  va_end(ap2);

  // One write per line keeps lines of different threads apart.
  std::string out;
  out.reserve(head_len + msg_len + 1);
  out.append(head, head_len).append(msg, msg_len).push_back('\n');
  fwrite(out.data(), 1, out.size(), stdout);
  fflush(stdout);
  return 0;
}

}  // namespace qvas
