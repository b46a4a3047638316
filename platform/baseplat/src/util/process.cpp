#include "qves/process.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

extern char** environ;

int vsystem(const char* command) {
  if (command == nullptr) return access("/bin/sh", X_OK) == 0 ? 1 : 0;
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                        const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return status;
    if (errno != EINTR) return -1;
  }
}

int qv_getopt(int argc, char* const argv[], const char* optstring) {
  static std::mutex mu;
  static char* const* last_argv = nullptr;
  static bool finished = true;
  std::lock_guard<std::mutex> lock(mu);
  if (argv != last_argv || finished) {
    optind = 0;  // glibc: full re-initialisation of the scanner
    last_argv = argv;
  }
  const int c = getopt(argc, argv, optstring);
  finished = (c == -1);
  return c;
}

namespace qves {

QVPipe::~QVPipe() { Close(); }

bool QVPipe::Open(const std::string& path) {
  Close();
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISFIFO(st.st_mode)) {
      errno = EEXIST;
      return false;
    }
  } else if (mkfifo(path.c_str(), 0666) != 0 && errno != EEXIST) {
    return false;
  }
  // Read-write: the open does not wait for a writer and reads never see end-of-file.
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return false;
  path_ = path;
  return true;
}

int QVPipe::Read(void* buffer, int size, int timeout_ms) {
  if (fd_ < 0 || buffer == nullptr || size <= 0) {
    errno = EBADF;
    return -1;
  }
  if (timeout_ms >= 0) {
    struct pollfd p = {fd_, POLLIN, 0};
    int r;
    do {
      r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    if (r == 0) return 0;
  }
  ssize_t n;
  do {
    n = ::read(fd_, buffer, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int QVPipe::Write(const void* data, int size) {
  if (fd_ < 0 || data == nullptr || size < 0) return -1;
  ssize_t n;
  do {
    n = ::write(fd_, data, static_cast<size_t>(size));
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

void QVPipe::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace qves
