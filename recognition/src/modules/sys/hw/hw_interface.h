// Registry of jobs handed to the chip's engines (neural processor, JPEG encoder): one thread
// submits a job and later collects it by id, the engine's worker takes it in submission order
// and marks it finished; jobs nobody collects time out.
#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qvas {

class Frame;

// Jobs older than this are dropped by every wait (their collector has given up).
constexpr int kHwDataStaleMs = 3000;
// Wait budget when the caller gives a negative time-out.
constexpr int kHwDataDefaultWaitMs = 1000;
// Pause between two looks at an unfinished job.
constexpr int kHwDataPollMs = 2;

class HwData : public boost::enable_shared_from_this<HwData> {
 public:
  HwData();
  virtual ~HwData() = default;

  bool isValid() const { return valid_; }
  bool finished();
  // Called by the engine's worker: the job is done, `valid` tells whether it succeeded.
  void dealDataFinish(bool valid);
  std::shared_ptr<Frame> getHwFrame() const { return frame_; }
  void setHwFrame(const std::shared_ptr<Frame>& frame) { frame_ = frame; }
  // Milliseconds since the job was made.
  int liveMs() const;

  // The millisecond clock of job ages and wait budgets (monotonic by default); tests drive it.
  using ClockFn = int64_t (*)();
  static void SetClock(ClockFn clock);
  static int64_t NowMs();

 private:
  std::mutex mutex_;  // guards finished_ and valid_
  bool finished_ = false;
  std::atomic<bool> valid_{false};
  std::shared_ptr<Frame> frame_;
  int64_t born_ms_;
};

class HwInterface {
 public:
  HwInterface() = default;
  virtual ~HwInterface() = default;
  HwInterface(const HwInterface&) = delete;
  HwInterface& operator=(const HwInterface&) = delete;

  // Starts the engine's worker threads.
  virtual void startRun() = 0;

  // Registers a job; its id (1 after the largest id), or -1 for a null job.
  int putHwData(const boost::shared_ptr<HwData>& job);
  // The oldest job not yet taken (empty when none); `keep` leaves it in the map to be
  // collected by id.
  boost::shared_ptr<HwData> popHwData(bool keep);
  // Waits up to timeout_ms (kHwDataDefaultWaitMs when negative) for the job to finish and
  // collects it; empty when unknown, timed out or dropped meanwhile.
  boost::shared_ptr<HwData> waitHwData(int id, int timeout_ms);
  // Drops every job older than max_ms from the map.
  void rmTimeoutHwData(int max_ms);
  void stopRun() { running_ = false; }
  bool isRunning() const { return running_; }

 protected:
  std::unordered_map<int, boost::shared_ptr<HwData>> map_;
  std::list<std::pair<int, boost::shared_ptr<HwData>>> list_;
  int list_len_ = 0;
  std::mutex mutex_;  // guards map_, list_, list_len_ and last_id_
  int last_id_ = 0;
  std::atomic<bool> running_{false};
};

}  // namespace qvas
