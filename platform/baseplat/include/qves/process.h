// Process helpers: running a shell command, option parsing and the launcher FIFO.
#pragma once

#include <string>

// Runs `command` with /bin/sh -c and waits for it. Returns the raw wait status as system()
// does (exit code << 8 for a normal exit), -1 when the shell could not be started, and for a
// null command 1 when a shell is available.
int vsystem(const char* command);

// getopt(3) over argc/argv with `optstring`; results through the usual optarg/optind/optopt.
// A call with an argv other than the previous call's, or after a scan has ended (-1), starts
// a fresh scan, so a program (or a test) may parse more than one command line.
int qv_getopt(int argc, char* const argv[], const char* optstring);

namespace qves {

// A named pipe (FIFO). Open creates it when missing and opens it for reading and writing, so
// the open never waits for a peer and a read never sees end-of-file while no writer is
// connected. Reads block until data arrives unless a time-out is given.
class QVPipe {
 public:
  QVPipe() = default;
  ~QVPipe();
  QVPipe(const QVPipe&) = delete;
  QVPipe& operator=(const QVPipe&) = delete;

  // False (errno set) when the path exists and is not a FIFO or cannot be made or opened.
  bool Open(const std::string& path);
  // Bytes read; 0 when `timeout_ms` (>= 0) passed without data; -1 on error or when not open.
  // A negative `timeout_ms` waits for ever.
  int Read(void* buffer, int size, int timeout_ms = -1);
  // Bytes written or -1.
  int Write(const void* data, int size);
  void Close();
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace qves
