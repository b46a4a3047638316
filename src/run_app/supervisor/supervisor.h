// The launcher: starts the programs of the launch list in priority order and waits for each one's
// run-finish report on the launcher FIFO.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "qves/event_service.h"
#include "sigslot/sigslot.h"

namespace qves {
class QVPipe;
}

namespace supervisor {

extern const char kUserLaunchList[];     // "/mnt/usr/app.json"
extern const char kDefaultLaunchList[];  // "/tmp/app/exec/app.json"
extern const char kFifoPath[];           // "/tmp/app/exec/supervisor.fifo"

struct AppInfo {
  int32_t delay = 0;
  int32_t timeout = -1;
  int32_t priority = 0;
  bool disable_log_barrier = false;
  std::string path;
  std::string name;
  std::vector<std::string> args;  // the name first, then the entry's "args"
};

// Builds the start order from a launch list text. False when the text is not a JSON object or array.
bool ParseLaunchList(const std::string& text, std::vector<AppInfo>* apps);

// Picks the program names out of FIFO text: each report is "<name> RUN_FINISH". `pending` keeps
// the text after the last report, so a report cut by a read boundary is read whole later.
std::vector<std::string> TakeReports(std::string* pending, const char* data, size_t size);

class Supervisor : public qves::MessageHandler, public sigslot::has_slots {
 public:
  Supervisor();
  ~Supervisor() override;

  int LoadConfigFile();
  int RunReadPipe();
  int RunApps(bool keep_output);
  // Starts one program; false when it could not be started.
  bool StartProcess(pid_t* pid, const std::string& path, const std::vector<std::string>& args,
                    bool keep_output);

  void OnMessage(qves::Message* msg) override;

  const std::vector<AppInfo>& apps() const { return apps_; }
  const std::vector<std::string>& timed_out() const { return timed_out_; }

 private:
  void ReadPipe();
  void OnReport(const std::string& name);

  std::vector<AppInfo> apps_;
  qves::QVPipe* pipe_ = nullptr;
  std::vector<std::string> timed_out_;
  int timed_out_count_ = 0;
  bool reported_ = false;
  volatile bool reading_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  qves::EventService::Ptr service_;
};

}  // namespace supervisor
