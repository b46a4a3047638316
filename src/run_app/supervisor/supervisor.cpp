#include "supervisor.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <json/json.h>

#include "json_helpers.h"
#include "qves/xfile.h"
#include "qves/process.h"
#include "qves/xtime.h"

extern char** environ;

namespace supervisor {

const char kUserLaunchList[] = "/mnt/usr/app.json";
const char kDefaultLaunchList[] = "/tmp/app/exec/app.json";
const char kFifoPath[] = "/tmp/app/exec/supervisor.fifo";

namespace {

constexpr uint32_t kMsgReadPipe = 1;
constexpr size_t kMaxArgs = 14;  // argument slots after the name

// A member of the wrong JSON type counts as absent.
int32_t IntMember(const Json::Value& v, const char* name, int32_t dflt) {
  const Json::Value& m = v[name];
  return m.isInt() ? m.asInt() : dflt;
}
std::string TextMember(const Json::Value& v, const char* name) {
  const Json::Value& m = v[name];
  return m.isString() ? m.asString() : std::string();
}

}  // namespace

bool ParseLaunchList(const std::string& text, std::vector<AppInfo>* apps) {
  Json::Value root;
  if (!Json::String2Json(text, root)) return false;
  apps->clear();
  const Json::Value& list = root.isObject() ? root["app"] : Json::Value::nullSingleton();
  if (!list.isArray()) return true;  // nothing to start
  for (const Json::Value& e : list) {
    if (!e.isObject()) continue;
    AppInfo app;
    app.path = TextMember(e, "path");
    app.name = TextMember(e, "name");
    app.priority = IntMember(e, "priority", 0);
    app.delay = IntMember(e, "delay", 0);
    app.timeout = IntMember(e, "timeout", -1);
    app.disable_log_barrier = e["disable_log_barrier"].isBool() && e["disable_log_barrier"].asBool();
    app.args.push_back(app.name);
    const Json::Value& args = e["args"];
    if (args.isArray()) {
      for (const Json::Value& a : args) {
        app.args.push_back(a.isString() ? a.asString() : Json::toSimpleString(a));
        if (!a.isString() && !app.args.back().empty() && app.args.back().back() == '\n')
          app.args.back().pop_back();
      }
    }
    apps->push_back(std::move(app));
  }
  std::stable_sort(apps->begin(), apps->end(),
                   [](const AppInfo& a, const AppInfo& b) { return a.priority < b.priority; });
  return true;
}

std::vector<std::string> TakeReports(std::string* pending, const char* data, size_t size) {
  static const char kWord[] = "RUN_FINISH";
  std::vector<std::string> names;
  pending->append(data, size);
  size_t start = 0;
  for (size_t mark; (mark = pending->find(kWord, start)) != std::string::npos;
       start = mark + sizeof(kWord) - 1) {
    // "<name> RUN_FINISH": the name is the word before the mark; a path keeps its last element.
    size_t end = mark == start ? std::string::npos : pending->find_last_not_of(" \t\r\n", mark - 1);
    if (end == std::string::npos || end < start) {
      names.emplace_back();
      continue;
    }
    size_t begin = pending->find_last_of(" \t\r\n/", end);
    begin = (begin == std::string::npos || begin < start) ? start : begin + 1;
    names.push_back(pending->substr(begin, end + 1 - begin));
  }
  pending->erase(0, start);
  // Text that never reaches the word must not be held for ever.
  if (pending->size() > 4096) pending->erase(0, pending->size() - 64);
  return names;
}

// The event service (and its thread) starts with the reader, so that the process can still fork
// cleanly after the launch list is loaded.
Supervisor::Supervisor() : pipe_(new qves::QVPipe) {}

Supervisor::~Supervisor() {
  reading_ = false;
  delete pipe_;
}

int Supervisor::LoadConfigFile() {
  std::string text;
  if (!qves::XFile::read_all(kUserLaunchList, text)) {
    printf("load user app file failed, try load default\n");
    if (!qves::XFile::read_all(kDefaultLaunchList, text)) {
      printf("load default app file failed\n");
      return -1;
    }
  }
  if (!ParseLaunchList(text, &apps_)) {
    printf("parse app cfg file failed");
    fflush(stdout);
    return -1;
  }
  if (!pipe_->Open(kFifoPath)) {
    printf("create fifo failed, %s\n", strerror(errno));
    return -1;
  }
  return 0;
}

int Supervisor::RunReadPipe() {
  if (!service_) service_ = qves::EventService::CreateEventService(nullptr, "Supervisor");
  if (!service_) return -1;
  reading_ = true;
  service_->Post(this, kMsgReadPipe);
  return 0;
}

void Supervisor::OnMessage(qves::Message* msg) {
  if (msg->message_id == kMsgReadPipe) ReadPipe();
}

void Supervisor::ReadPipe() {
  std::string pending;
  char buf[64];
  while (reading_) {
    int n = pipe_->Read(buf, sizeof(buf));
    if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // never spin on an error
    if (n <= 0) continue;
    for (const std::string& name : TakeReports(&pending, buf, static_cast<size_t>(n))) OnReport(name);
  }
}

void Supervisor::OnReport(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  // A late report of an entry that already timed out ends no wait.
  if (std::find(timed_out_.begin(), timed_out_.end(), name) != timed_out_.end()) return;
  reported_ = true;
  cv_.notify_all();
}

int Supervisor::RunApps(bool keep_output) {
  int64_t all_start = qves::XTimeUtil::TimeMSecond();
  for (const AppInfo& app : apps_) {
    printf("---------------------\n");
    printf("path: %s\n", app.path.c_str());
    printf("name: %s\n", app.name.c_str());
    printf("delay_sec: %d\n", app.delay);
    printf("timeout_sec: %d\n", app.timeout);
    printf("priority: %d\n", app.priority);
    int64_t start = qves::XTimeUtil::TimeMSecond();
    pid_t pid = 0;
    bool started = StartProcess(&pid, app.path + "/" + app.name, app.args,
                                keep_output || app.disable_log_barrier);
    {
      std::unique_lock<std::mutex> lock(mu_);
      if (!reported_) {
        if (!started && app.timeout < 0) {
          // Nothing will ever report for a program that never ran.
          printf("app %s not started, skip waiting for it\n", app.name.c_str());
        } else if (app.timeout < 0) {
          cv_.wait(lock, [this] { return reported_; });
        } else if (!cv_.wait_for(lock, std::chrono::seconds(app.timeout), [this] { return reported_; })) {
          reported_ = true;
          timed_out_.push_back(app.name);
          ++timed_out_count_;
          printf("wait app %s run finish timeout\n", app.name.c_str());
        }
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      reported_ = false;
    }
    printf("app run finish, %llu msec used\n",
           static_cast<unsigned long long>(qves::XTimeUtil::TimeMSecond() - start));
    printf("---------------------\n");
    fflush(stdout);
    if (app.delay > 0) std::this_thread::sleep_for(std::chrono::seconds(app.delay));
  }
  reading_ = false;
  printf("all app run finish, %llu msec used\n",
         static_cast<unsigned long long>(qves::XTimeUtil::TimeMSecond() - all_start));
  fflush(stdout);
  return 0;
}

bool Supervisor::StartProcess(pid_t* pid, const std::string& path, const std::vector<std::string>& args,
                              bool keep_output) {
  char* argv[kMaxArgs + 2];
  size_t n = 0;
  for (const std::string& a : args) {
    printf("arg: %s\n", a.c_str());
    if (n < kMaxArgs + 1) argv[n++] = const_cast<char*>(a.c_str());
  }
  if (args.size() > kMaxArgs + 1)
    printf("too many args for %s, %zu dropped\n", path.c_str(), args.size() - kMaxArgs - 1);
  argv[n] = nullptr;
  setenv("WRITE_FIFO_PATH", kFifoPath, 1);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!keep_output) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  fflush(stdout);
  int rc = posix_spawn(pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    printf("posix_spawn failed: %s\n", strerror(rc));
    return false;
  }
  printf("wait app run finish\n");
  fflush(stdout);
  return true;
}

}  // namespace supervisor
