// Helpers of the account tests: a temporary folder, a store server on a free loopback port, a
// private log store, and a program run with an argument vector.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cache/kvdb.h"
#include "qves/event_service.h"
#include "qves/log.h"
#include "qves/socket_address.h"

extern char** environ;

namespace accttest {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/acct-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// A store server on its own event service, rooted in a folder of its own.
class StoreServer {
 public:
  explicit StoreServer(const std::string& dir) {
    opts_.root = dir + "/usr";
    opts_.backup_root = dir + "/usr_backup";
  }
  ~StoreServer() { Stop(); }

  bool Start(const qves::SocketAddress& at = qves::SocketAddress("127.0.0.1", 0)) {
    service_ = qves::EventService::CreateEventService(nullptr, "kvdb_server");
    server_.reset(new cache::KvdbServer(service_, opts_));
    if (!server_->Start(at)) {
      Stop();
      return false;
    }
    address_ = server_->address();
    return true;
  }
  void Stop() {
    server_.reset();
    if (service_) service_->Stop();
    service_.reset();
  }
  const qves::SocketAddress& address() const { return address_; }
  cache::KvdbClient::Ptr Client(const std::string& store = "kvdb") const {
    return cache::KvdbClient::CreateKvdbNetClient(store, address_);
  }

 private:
  cache::KvdbServerOptions opts_;
  qves::EventService::Ptr service_;
  std::unique_ptr<cache::KvdbServer> server_;
  qves::SocketAddress address_;
};

// Sends this process's log lines to a store of its own (and not to standard error), so that a
// test can read back exactly what was logged.
class LogCapture {
 public:
  LogCapture() {
    qves::LogSetStore(dir_.path().c_str(), 0);
    qves::LogSetStderr(false);
  }
  ~LogCapture() { qves::LogSetStderr(true); }
  std::string Text() {
    Log_FlushCache();
    std::string all;
    for (const char* name : {"system.log.1", "system.log"}) all += ReadFile(dir_.path() + "/" + name);
    return all;
  }

 private:
  TempDir dir_;
};

// Runs argv[0] (looked up on PATH) with `input` on its standard input; its standard output goes
// to `output`. Returns the exit status, -1 when it could not run.
inline int RunArgv(const std::vector<std::string>& args, const std::string& input,
                   std::string* output) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return -1;
  }
  // Feed and drain together so that neither pipe can fill up and stall the child.
  size_t written = 0;
  bool in_open = true;
  output->clear();
  for (;;) {
    if (in_open && written == input.size()) {
      ::close(in_pipe[1]);
      in_open = false;
    }
    pollfd p[2] = {{out_pipe[0], POLLIN, 0}, {in_open ? in_pipe[1] : -1, POLLOUT, 0}};
    if (::poll(p, 2, 10000) <= 0) break;
    if (p[1].revents & (POLLOUT | POLLERR)) {
      ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
      if (n <= 0) {
        ::close(in_pipe[1]);
        in_open = false;
      } else {
        written += static_cast<size_t>(n);
      }
    }
    if (p[0].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t n = ::read(out_pipe[0], buf, sizeof(buf));
      if (n <= 0) break;
      output->append(buf, static_cast<size_t>(n));
    }
  }
  if (in_open) ::close(in_pipe[1]);
  ::close(out_pipe[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kHex[c >> 4]);
    s.push_back(kHex[c & 15]);
  }
  return s;
}

}  // namespace accttest
