#include "sys/hw/hw_interface.h"

#include <chrono>
#include <climits>
#include <thread>

#include "common/timing/time_dur.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

namespace {
int64_t SteadyMs() { return static_cast<int64_t>(TimeDurMs::stead_now()); }
std::atomic<HwData::ClockFn> g_clock{&SteadyMs};
}  // namespace

void HwData::SetClock(ClockFn clock) { g_clock = clock ? clock : &SteadyMs; }
int64_t HwData::NowMs() { return g_clock.load()(); }

HwData::HwData() : born_ms_(NowMs()) {}

bool HwData::finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void HwData::dealDataFinish(bool valid) {
  std::lock_guard<std::mutex> lock(mutex_);
  valid_ = valid;
  finished_ = true;
}

int HwData::liveMs() const { return static_cast<int>(NowMs() - born_ms_); }

int HwInterface::putHwData(const boost::shared_ptr<HwData>& job) {
  if (!job) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  int id = last_id_ == INT_MAX ? 1 : last_id_ + 1;
  if (id <= 0) id = 1;
  last_id_ = id;
  map_.emplace(id, job);  // an id still in the map keeps its old job
  list_.emplace_back(id, job);
  ++list_len_;
  return id;
}

boost::shared_ptr<HwData> HwInterface::popHwData(bool keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (list_.empty()) return boost::shared_ptr<HwData>();
  auto entry = list_.front();
  list_.pop_front();
  --list_len_;
  if (!keep) map_.erase(entry.first);
  return entry.second;
}

void HwInterface::rmTimeoutHwData(int max_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = map_.begin(); it != map_.end();) {
    if (it->second->liveMs() > max_ms) {
      ALG_TRACE(2, "has time out data %d", max_ms);
      it = map_.erase(it);
    } else {
      ++it;
    }
  }
}

boost::shared_ptr<HwData> HwInterface::waitHwData(int id, int timeout_ms) {
  if (id < 0) return boost::shared_ptr<HwData>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = map_.count(id) != 0;
    for (auto it = map_.begin(); it != map_.end();) {
      if (it->first != id && it->second->liveMs() > kHwDataStaleMs)
        it = map_.erase(it);
      else
        ++it;
    }
    if (!found) return boost::shared_ptr<HwData>();
  }
  int64_t budget = timeout_ms < 0 ? kHwDataDefaultWaitMs : timeout_ms;
  int64_t last = HwData::NowMs();
  while (budget >= 1) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = map_.find(id);
      if (it == map_.end()) return boost::shared_ptr<HwData>();  // dropped by a time-out
      if (it->second->finished()) {
        boost::shared_ptr<HwData> job = it->second;
        map_.erase(it);
        return job;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kHwDataPollMs));
    int64_t now = HwData::NowMs();
    budget -= now - last;
    last = now;
  }
  return boost::shared_ptr<HwData>();
}

}  // namespace qvas
