// JPEG encoding around the host's callbacks: an OSD worker lets the host draw on a scene frame,
// an encode worker has the host encode it and fills the requester's JpegBuffer, then wakes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "qves/thread.h"
#include "sys/common/alg_utils.h"
#include "sys/interface/qv_alg_def.h"

namespace qvas {

class Frame;
class StreamAlgInterface;

// Marker of the history trailer behind a scene JPEG (little-endian 0x0016FFFE).
constexpr uint32_t kJpegTrailerMagic = 0x0016FFFEu;
constexpr size_t kJpegTrailerSize = 8;
// Idle pause of the two workers.
constexpr int kVencIdleMs = 5;
// Pause of stop() before it joins the workers.
constexpr int kVencStopSleepMs = 400;

// The output of one JPEG job, signalled once when the job is done (empty when it failed).
class JpegBuffer : public CharArrayInfo {
 public:
  JpegBuffer();
  // True when the job signalled within `ms`.
  bool waitData(int ms);
  void signal();

  uint64_t time_stamp = 0;
  int width = 1920;
  int height = 1080;

 private:
  qves::SignalEvent::Ptr ready_;
};

struct HwVencData {
  bool osd_first = false;
  QV_ALG_OsdCbInfo osd{};
  std::shared_ptr<Frame> frame;
  std::shared_ptr<JpegBuffer> jpeg;
  std::string text;
  uint32_t out_width = 0;  // 0: the host's choice
  uint32_t out_height = 0;
  int32_t quality = 0;
  // Algorithm channel whose callbacks encode the job; -1: the algorithm that last set itself.
  int alg_chn = -1;
};

// The history text behind a scene JPEG: the styled "history" member of every "plate_prop"
// element of the result JSON `text`, in order.
std::string JpegHistoryText(const std::string& text);
// Writes `jpeg` (n bytes) and, when `text` is not empty, the trailer with the history text into
// `out`; false when the buffer cannot take it.
bool FillJpegBuffer(JpegBuffer& out, const char* jpeg, uint32_t n, const std::string& text);

class HwVenc {
 public:
  HwVenc() = default;
  ~HwVenc();
  HwVenc(const HwVenc&) = delete;
  HwVenc& operator=(const HwVenc&) = delete;

  void start();
  void stop();
  void sendVenc(const HwVencData& job);
  // The stream algorithm whose callbacks encode the jobs of channel `alg_chn` (a null `alg`
  // forgets the channel). Each channel keeps its own, so one channel's pictures never go
  // through another channel's callbacks.
  void setStreamAlg(int alg_chn, const boost::shared_ptr<StreamAlgInterface>& alg);
  boost::shared_ptr<StreamAlgInterface> streamAlg(int alg_chn);
  size_t osdQueueSize();
  size_t encodeQueueSize();

 private:
  void osdRun();
  void encodeRun();

  std::thread osd_thr_;
  std::thread encode_thr_;
  std::atomic<bool> osd_running_{false};
  std::atomic<bool> encode_running_{false};
  std::mutex osd_mtx_;  // guards osd_queue_
  std::deque<HwVencData> osd_queue_;
  std::mutex encode_mtx_;  // guards encode_queue_
  std::deque<HwVencData> encode_queue_;
  std::mutex alg_mtx_;  // guards stream_algs_ and last_chn_
  std::map<int, boost::shared_ptr<StreamAlgInterface>> stream_algs_;
  int last_chn_ = -1;
};

// Defers one job until its JPEG is first asked for; posts it at most once.
class HwVencPoster {
 public:
  explicit HwVencPoster(const HwVencData& job);
  bool post();
  bool getJpegPtr(std::shared_ptr<JpegBuffer>& out);

 private:
  std::recursive_mutex mtx_;  // guards posted_ and job_
  bool posted_ = false;
  HwVencData job_;
  std::shared_ptr<JpegBuffer> jpeg_;
};

}  // namespace qvas
