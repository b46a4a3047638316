// Application frame of a daemon: the application interface that every daemon object derives
// from, the process watchdog tied to the main event loop, and the start-up report to the
// launcher.
#pragma once

#include <memory>
#include <string>
#include <boost/shared_ptr.hpp>

namespace qves {
class EventService;
}

namespace app {

class AppInterface {
 public:
  typedef boost::shared_ptr<qves::EventService> EventServicePtr;

  AppInterface(const std::string& app_name, int flags);
  virtual ~AppInterface();
  AppInterface(const AppInterface&) = delete;
  AppInterface& operator=(const AppInterface&) = delete;

  // Start-up steps, called by main in this order; false ends the daemon.
  virtual bool PreInit(EventServicePtr event_service) = 0;
  virtual bool InitApp(EventServicePtr event_service) = 0;
  virtual bool RunAPP(EventServicePtr event_service) = 0;
  virtual bool OnExitApp(EventServicePtr event_service);

  // Watches the event loop of `event_service`: a heartbeat message is posted to it every
  // `period_s` seconds and feeds the watchdog when dispatched; when the loop dispatches no
  // heartbeat (and nothing calls Feeddog) for `timeout_s` seconds, the watchdog logs the
  // service's name at level 3 and aborts the process. Arming again replaces the old setting.
  // False for a null service or bad times.
  virtual bool InitWatchdog(EventServicePtr event_service, int timeout_s, int period_s);
  // Feeds the watchdog armed by InitWatchdog (no effect before it).
  virtual void Feeddog();

  const std::string& app_name() const { return app_name_; }
  int app_flags() const { return flags_; }

 private:
  class Heartbeat;
  std::string app_name_;
  int flags_;
  int watchdog_id_ = -1;
  std::shared_ptr<Heartbeat> heartbeat_;  // shared with the watchdog's ping
};

class App {
 public:
  // Prints the banner of a starting program (name, process id, arguments, build) on standard
  // output and in the log.
  static void DebugPrint(int argc, char** argv);
  // Tells the launcher that start-up is over: writes "<program> RUN_FINISH" (at most 64 bytes)
  // into the FIFO named by WRITE_FIFO_PATH without blocking. Without a launcher (variable unset,
  // FIFO missing, no reader) it logs why and returns false; the daemon runs on.
  static bool AppRunFinish();
};

}  // namespace app
