// Encode channels per encoder configuration (a hardware job queue with a dispatch and a
// receive thread) and the snapshot encoders over one-frame pools. The snapshot encoders
// compress with TurboJPEG on the host.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "common/frame/frame.h"
#include "sys/hw/hw_interface.h"

namespace qvas {

class VBFramePool;

// Highest encode channel number.
constexpr int kJpegEncChnMax = 16;
// Maximum size of a "large" channel.
constexpr int kJpegEncLargeMax = 2560;
// Job ages after which the dispatch loop and the draw loop drop jobs.
constexpr int kJpegEncTimeoutMs = 5000;
constexpr int kJpegEncDrawTimeoutMs = 600;
constexpr int kJpegEncIdleMs = 2;
// Clip encoder pool and quality.
constexpr int kClipVencSize = 3000;
constexpr int kClipVencQuality = 70;
// Attempts of the down-scaling encoder.
constexpr int kScaleVencAttempts = 12;

class HwEncodeData : public HwData, public boost::enable_shared_from_this<HwEncodeData> {
 public:
  struct HW_ENC_CFG {
    int max_width = -1;
    int max_height = -1;
    int width = -1;
    int height = -1;
    int size_limit = 0;  // positive: the fixed quality is not applied
    int quality = 70;
    bool gray = false;
    bool large = false;  // the channel's maximum is kJpegEncLargeMax square
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // crop, fractions of the frame

    // Whether a channel made for this (stored) configuration serves `key`.
    bool serves(const HW_ENC_CFG& key) const;
    size_t hash() const {
      return static_cast<size_t>((max_height << 2) ^ (max_width << 1) ^ (large ? 1 : 0) ^ (size_limit << 3));
    }
  };
  HW_ENC_CFG getEncCfg() const { return cfg_; }
  void setEncCfg(const HW_ENC_CFG& cfg) { cfg_ = cfg; }

 private:
  HW_ENC_CFG cfg_;
};

class HwJpegEncChn {
 public:
  bool initEnc(const HwEncodeData::HW_ENC_CFG& cfg);
  bool sendTask(const boost::shared_ptr<HwEncodeData>& task, const std::shared_ptr<Frame>& frame);
  bool changeEncSize(const boost::shared_ptr<HwEncodeData>& task);
  void endTask();
  bool isEndTask() const { return end_task_; }
  int getEncChn() const { return chn_; }
  HwEncodeData::HW_ENC_CFG getChnCfg() const { return cfg_; }
  boost::shared_ptr<HwEncodeData> getHwEncData() const { return task_; }
  void releaseEnc() {}
  void setJpegQuality(int quality);
  void setJpegColorGray(bool gray);
  // The encoder rectangle last set by changeEncSize: x, y, width, height.
  const int* encRect() const { return rect_; }

  // Channels handed out so far in this process (tests reset it).
  static void ResetChannelCounter();

 private:
  HwEncodeData::HW_ENC_CFG cfg_;
  int chn_ = -1;
  boost::shared_ptr<HwEncodeData> task_;
  bool end_task_ = true;
  int rect_[4] = {0, 0, 0, 0};
};

class HwJpegEnc : public HwInterface, public boost::enable_shared_from_this<HwJpegEnc> {
 public:
  ~HwJpegEnc() override;
  void startRun() override;
  bool initEncChn(std::list<boost::shared_ptr<HwJpegEncChn>>& list, const HwEncodeData::HW_ENC_CFG& cfg);
  void releaseEncChn(const HwEncodeData::HW_ENC_CFG& cfg);
  int getMaxJpegSize(int width, int height) { return width * height; }
  int limiteJpegSize(int, int, int) { return 1; }
  // Channels registered for a configuration that serves `cfg` (0 when none).
  size_t channelCount(const HwEncodeData::HW_ENC_CFG& cfg);

 private:
  void dealData();
  void recvData();
  std::list<boost::shared_ptr<HwJpegEncChn>>* findList(const HwEncodeData::HW_ENC_CFG& cfg);

  std::thread deal_thr_;
  std::thread recv_thr_;
  std::mutex cfg_mtx_;  // guards chn_map_ (the dispatch thread and the callers' lookups)
  std::list<std::pair<HwEncodeData::HW_ENC_CFG, std::list<boost::shared_ptr<HwJpegEncChn>>>> chn_map_;
  std::mutex finish_mtx_;  // guards finished_
  std::map<int, boost::shared_ptr<HwJpegEncChn>> finished_;
};

// One JPEG picture: its bytes and size.
struct VencImage {
  std::vector<unsigned char> data;
  int width = 0;
  int height = 0;
  bool empty() const { return data.empty(); }
};

class VencCommon {
 public:
  typedef std::shared_ptr<VencCommon> Ptr;
  virtual ~VencCommon() = default;

  static Ptr InitOrigrainVenc(int chn, int width, int height);
  static Ptr InitClipVenc(int chn);
  static void GetVencSizeFromResolution(int reso, int& width, int& height);

  bool SetJpegVencSize(int width, int height);
  void SetJPegQuality(int quality);
  void setJpegColorGray(bool gray);
  void enableEnc() { enabled_ = true; }
  void Destory() {}
  // Encodes the frame (scaled to the encoder size) into the encoder's current picture.
  bool SendVencFrame(const std::shared_ptr<Frame>& frame);
  // The picture of `rect` (fractions of the frame), sized to the rectangle in pixels.
  VencImage GetClipVencImage(const std::shared_ptr<Frame>& frame, const float rect[4]);
  VencImage GetVencImage(const std::shared_ptr<Frame>& frame);
  int quality() const { return quality_; }

 protected:
  bool init(int chn, int width, int height);

  int chn_ = -1;
  int width_ = 0;
  int height_ = 0;
  int quality_ = kClipVencQuality;
  bool gray_ = false;
  bool enabled_ = false;
  bool clip_ = false;
  boost::shared_ptr<VBFramePool> pool_;
  VencImage last_;
};

class ScaleVenc : public VencCommon {
 public:
  typedef std::shared_ptr<ScaleVenc> Ptr;
  static Ptr InitScaleVenc(int chn, int width, int height);
  // A picture of at most max_size bytes, lowering the quality over up to 12 attempts; an empty
  // picture with the frame's size when none fits.
  VencImage GetVencDownScaleImage(const std::shared_ptr<Frame>& frame, int max_size);

  int count = 0;
  int total = 0;
};

// Compresses an NV12 frame with TurboJPEG; empty on failure.
std::vector<unsigned char> EncodeNv12Jpeg(const Frame& frame, int quality, bool gray);

}  // namespace qvas
