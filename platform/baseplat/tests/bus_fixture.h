// Helpers of the bus tests: a hub on a free loopback port, clients that record what they get,
// and child processes with captured output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qves/dp_client.h"
#include "qves/dp_hub.h"
#include "qves/event_service.h"
#include "sigslot/sigslot.h"

extern char** environ;

namespace bustest {

using qves::DpClient;
using qves::DpHub;
using qves::DpMessage;
using qves::EventService;
using qves::SocketAddress;
typedef std::chrono::steady_clock Clock;

inline long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Polls `cond` every few milliseconds until it holds or `ms` pass.
inline bool WaitUntil(const std::function<bool()>& cond, int ms) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// An event service on its own thread that has begun to dispatch.
inline EventService::Ptr RunningService(const std::string& name) {
  EventService::Ptr es = EventService::CreateEventService(nullptr, name);
  std::promise<void> started;
  es->PostTask([&started] { started.set_value(); });
  started.get_future().wait();
  return es;
}

// A hub on its own event service, on 127.0.0.1 and a port the system picks (or `port`).
inline DpHub::Ptr StartHub(int port = 0) {
  DpHub::Ptr hub(new DpHub());
  if (!hub->Start(SocketAddress("127.0.0.1", port))) return DpHub::Ptr();
  return hub;
}

// A bus client on an event service of its own. Records every message; `on_message`, when set,
// runs first on the client's event service thread.
class Peer : public sigslot::has_slots {
 public:
  Peer(const SocketAddress& hub, const std::string& name) {
    service_ = RunningService(name);
    client_ = DpClient::CreateDpClient(service_, hub, name);
    if (client_) {
      // Signals are single-threaded: connect them on the thread that raises them.
      std::promise<void> done;
      service_->PostTask([this, &done] {
        client_->SignalDpMessage.connect(this, &Peer::OnMessage);
        client_->SignalDpError.connect(this, &Peer::OnError);
        done.set_value();
      });
      done.get_future().wait();
    }
  }
  ~Peer() override {
    if (client_) client_->DestoryDpClient();
    // Let a batch being raised finish before the slots go away.
    std::promise<void> done;
    service_->PostTask([&done] { done.set_value(); });
    done.get_future().wait_for(std::chrono::seconds(5));
    client_.reset();
    service_.reset();
  }

  DpClient::Ptr& client() { return client_; }
  DpClient* operator->() { return client_.get(); }
  EventService::Ptr service() { return service_; }

  std::function<void(DpClient::Ptr, DpMessage::Ptr)> on_message;

  std::vector<DpMessage::Ptr> messages() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mu_);
    return got_.size();
  }
  bool WaitCount(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return got_.size() >= n; });
  }
  std::vector<int> errors() {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
  }
  // After a Listen answered by the hub, every frame this client sent before has been handled.
  bool Synced() { return client_->Listen("BUS_TEST_SYNC", 0) == 0; }

 private:
  void OnMessage(DpClient::Ptr c, DpMessage::Ptr m) {
    if (on_message) on_message(c, m);
    std::lock_guard<std::mutex> lock(mu_);
    got_.push_back(m);
    cv_.notify_all();
  }
  void OnError(DpClient::Ptr, int err) {
    std::lock_guard<std::mutex> lock(mu_);
    errors_.push_back(err);
  }

  EventService::Ptr service_;
  DpClient::Ptr client_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<DpMessage::Ptr> got_;
  std::vector<int> errors_;
};

// A child process with its standard output on a pipe; killed when still running at the end.
class Child {
 public:
  // `with_stderr`: standard error goes to the same pipe.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
        bool with_stderr = false) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (with_stderr) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.push_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool started() const { return pid_ > 0; }

  // The next line of output (without its newline); false at end of output or after `ms`.
  bool ReadLine(std::string* line, int ms = 10000) {
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        *line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char tmp[4096];
      ssize_t n = read(fd_, tmp, sizeof(tmp));
      if (n <= 0) return false;
      buf_.append(tmp, static_cast<size_t>(n));
    }
  }
  // Reads the rest of the output and returns the exit status (-1 when killed or after `ms`).
  int Wait(std::string* rest = nullptr, int ms = 20000) {
    std::string line, all;
    while (ReadLine(&line, ms)) all += line + "\n";
    all += buf_;
    if (rest) *rest = all;
    int status = 0;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  std::string buf_;
};

inline std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The folder of this source file (for python/ when the test runs outside CTest).
inline std::string SourceDir() {
  std::string f = __FILE__;
  size_t slash = f.rfind('/');
  return slash == std::string::npos ? "." : f.substr(0, slash);
}

// The folder of the running test program, where the tools are built too.
inline std::string ProgramDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace bustest
