#include "qves/watchdog.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "qves/log.h"
#include "qves/xtime.h"

namespace {

struct Entry {
  std::string name;
  int timeout_s = 0;
  int64_t last_feed_ms = 0;
  bool fired = false;
  int period_s = 0;
  int64_t last_ping_ms = 0;
  std::function<void()> ping;
};

struct WatchDog {
  std::mutex mu;
  std::condition_variable cv;
  std::map<int, Entry> entries;
  int next_id = 0;
  bool thread_started = false;
  std::atomic<int> unit_ms{1000};
  qves::WatchDogExpiryHandler handler;

  void EnsureThreadLocked() {
    if (thread_started) return;
    thread_started = true;
    std::thread([this] { Monitor(); }).detach();
  }

  void Monitor() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
      const int unit = unit_ms.load();
      const int tick = unit / 4 > 2 ? unit / 4 : 2;
      cv.wait_for(lock, std::chrono::milliseconds(tick));
      int64_t now = qves::TimeMillis();
      // Pings run unlocked: one may post into a loop whose handler is feeding right now.
      std::vector<std::function<void()>> pings;
      for (auto& kv : entries) {
        Entry& e = kv.second;
        if (e.ping && now - e.last_ping_ms >= int64_t(e.period_s) * unit) {
          e.last_ping_ms = now;
          pings.push_back(e.ping);
        }
      }
      if (!pings.empty()) {
        lock.unlock();
        for (auto& p : pings) p();
        pings.clear();  // what the pings hold goes before the lock is taken again
        lock.lock();
        now = qves::TimeMillis();
      }
      for (auto& kv : entries) {
        Entry& e = kv.second;
        const int64_t unfed = now - e.last_feed_ms;
        if (!e.fired && unfed > int64_t(e.timeout_s) * unit) {
          e.fired = true;
          const std::string name = e.name;
          qves::WatchDogExpiryHandler h = handler;
          lock.unlock();
          if (h) {
            h(name, unfed);
          } else {
            __sys_log("MOD_BASE", 3, __FILE__, __func__, __LINE__,
                      "watchdog: \"%s\" not fed for %lld ms, abort", name.c_str(),
                      static_cast<long long>(unfed));
            Log_RelTrace(LOG_TYPE_SYSTEM, "watchdog: \"%s\" not fed for %lld ms, abort",
                         name.c_str(), static_cast<long long>(unfed));
            Log_FlushCache();
            std::abort();
          }
          lock.lock();
          break;  // the map may have changed while unlocked
        }
      }
    }
  }
};

// Never destroyed: the monitor thread may outlive static destruction.
WatchDog& W() {
  static WatchDog* w = new WatchDog();
  return *w;
}

}  // namespace

int WatchDog_Register(const char* name, int timeout_s) {
  if (name == nullptr || *name == '\0' || timeout_s < 1) return -1;
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  int id = -1;
  for (auto& kv : w.entries) {
    if (kv.second.name == name) id = kv.first;
  }
  if (id < 0) {
    id = w.next_id++;
    w.entries[id].name = name;
  }
  Entry& e = w.entries[id];
  e.timeout_s = timeout_s;
  e.last_feed_ms = qves::TimeMillis();
  e.fired = false;
  w.EnsureThreadLocked();
  return id;
}

int WatchDog_SetTimeout(int id, int timeout_s) {
  if (timeout_s < 1) return -1;
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.entries.find(id);
  if (it == w.entries.end()) return -1;
  it->second.timeout_s = timeout_s;
  return 0;
}

int WatchDog_FeedDog(int id) {
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.entries.find(id);
  if (it == w.entries.end()) return -1;
  it->second.last_feed_ms = qves::TimeMillis();
  it->second.fired = false;
  return 0;
}

int WatchDog_Unregister(int id) {
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  return w.entries.erase(id) ? 0 : -1;
}

namespace qves {

void WatchDogSetExpiryHandler(WatchDogExpiryHandler handler) {
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  w.handler = std::move(handler);
}

void WatchDogSetTimeUnitMs(int ms) {
  W().unit_ms = ms > 0 ? ms : 1000;
  W().cv.notify_all();
}

int WatchDogTimeUnitMs() { return W().unit_ms.load(); }

int WatchDogSetPing(int id, int period_s, std::function<void()> ping) {
  if (period_s < 1) return -1;
  WatchDog& w = W();
  std::lock_guard<std::mutex> lock(w.mu);
  auto it = w.entries.find(id);
  if (it == w.entries.end()) return -1;
  it->second.period_s = period_s;
  it->second.last_ping_ms = 0;  // ping at the next check
  it->second.ping = std::move(ping);
  return 0;
}

}  // namespace qves
