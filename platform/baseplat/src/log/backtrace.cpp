// Crash reporting: on a fatal signal, print the stack to standard error, append one error record
// to the log store, then let the signal take its default action (core dump or exit).
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace qves {
namespace logstore {
std::string CurrentStorePath();
const char* CurrentProgram();
}  // namespace logstore
}  // namespace qves

namespace {

char g_store_path[512];
char g_program[64];
bool g_installed = false;

// Async-signal-safe helpers.
size_t PutStr(char* out, size_t o, size_t cap, const char* s) {
  while (*s && o < cap) out[o++] = *s++;
  return o;
}

size_t PutNum(char* out, size_t o, size_t cap, long long v, int width = 0) {
  char tmp[24];
  int n = 0;
  const bool neg = v < 0;
  unsigned long long u = neg ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u && n < 20);
  while (n < width) tmp[n++] = '0';
  if (neg && o < cap) out[o++] = '-';
  while (n > 0 && o < cap) out[o++] = tmp[--n];
  return o;
}

void OnFatalSignal(int sig) {
  char buf[512];
  size_t o = 0;
  o = PutStr(buf, o, sizeof(buf), g_program);
  o = PutStr(buf, o, sizeof(buf), "[");
  o = PutNum(buf, o, sizeof(buf), getpid());
  o = PutStr(buf, o, sizeof(buf), "] fatal signal ");
  o = PutNum(buf, o, sizeof(buf), sig);
  o = PutStr(buf, o, sizeof(buf), ", stack:\n");
  if (write(2, buf, o) < 0) {
  }
  void* frames[64];
  const int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, 2);

  if (g_store_path[0] != '\0') {
    const int fd = open(g_store_path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      o = 0;
      o = PutNum(buf, o, sizeof(buf), ts.tv_sec);
      o = PutStr(buf, o, sizeof(buf), ".");
      o = PutNum(buf, o, sizeof(buf), ts.tv_nsec / 1000, 6);
      o = PutStr(buf, o, sizeof(buf), "\t1\t2\t");
      o = PutNum(buf, o, sizeof(buf), getpid());
      o = PutStr(buf, o, sizeof(buf), "\t");
      o = PutStr(buf, o, sizeof(buf), g_program);
      o = PutStr(buf, o, sizeof(buf), "\tMOD_BASE\tcrash\t0\t-\tfatal signal ");
      o = PutNum(buf, o, sizeof(buf), sig);
      o = PutStr(buf, o, sizeof(buf) - 1, "");
      buf[o++] = '\n';
      if (write(fd, buf, o) < 0) {
      }
      close(fd);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int backtrace_init_handlers() {
  const std::string path = qves::logstore::CurrentStorePath();
  std::strncpy(g_store_path, path.c_str(), sizeof(g_store_path) - 1);
  const char* prog = qves::logstore::CurrentProgram();
  std::strncpy(g_program, prog ? prog : "", sizeof(g_program) - 1);
  if (g_installed) return 1;
  g_installed = true;
  // Load the unwinder now; doing it first inside the handler is not safe.
  void* frames[2];
  backtrace(frames, 2);
  static char alt_stack[65536];
  stack_t ss = {};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof(alt_stack);
  sigaltstack(&ss, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_ONSTACK);
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
  return 1;
}
