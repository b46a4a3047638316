// Helpers of the store-access tests: a temporary folder, a store server, a private log store
// and a program run with an argument vector.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cache/kvdb.h"
#include "qves/event_service.h"
#include "qves/log.h"
#include "qves/socket_address.h"

extern char** environ;

namespace daotest {

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dao-test-XXXXXX";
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

// A store server with the three stores, on its own event service and folder.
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
  // An independent client of `store`.
  cache::KvdbClient::Ptr Client(const std::string& store) const {
    return cache::KvdbClient::CreateKvdbNetClient(store, address_);
  }
  std::string File(const std::string& store, const std::string& key) const {
    return opts_.root + "/kvdb/" + store + "/" + key;
  }

 private:
  cache::KvdbServerOptions opts_;
  qves::EventService::Ptr service_;
  std::unique_ptr<cache::KvdbServer> server_;
  qves::SocketAddress address_;
};

// This process's log lines go to a store of their own, read back by Text().
class LogCapture {
 public:
  LogCapture() {
    qves::LogSetStore(dir_.path().c_str(), 0);
    qves::LogSetStderr(false);
  }
  ~LogCapture() { qves::LogSetStderr(true); }
  std::string Text() {
    Log_FlushCache();
    return ReadFile(dir_.path() + "/system.log.1") + ReadFile(dir_.path() + "/system.log");
  }

 private:
  TempDir dir_;
};

// Runs the program (looked up on PATH) with `args`; its standard output goes to `output`.
// Returns the exit status, -1 when it could not run.
inline int RunArgv(const std::vector<std::string>& args, std::string* output) {
  TempDir dir;
  const std::string out_path = dir.path() + "/stdout";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  *output = ReadFile(out_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace daotest
