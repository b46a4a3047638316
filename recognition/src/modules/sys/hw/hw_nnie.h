// Asynchronous front to the neural processor: one runner per network configuration and jobs in
// two stages, a resize thread that scales the job's frame to the network input and a run thread
// that runs the network and copies the named outputs back into the job.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "runner/interface/runner_interface.h"
#include "sys/common/alg_utils.h"
#include "sys/hw/hw_interface.h"

namespace qvas {

class Frame;
class VBFramePool;

// Age after which the resize stage drops a job (one hour), and the run stage (5 s).
constexpr int kNnieResizeTimeoutMs = 3600000;
constexpr int kNnieRunTimeoutMs = 5000;
constexpr int kNnieIdleMs = 5;
// Inputs up to this size come from the small pool.
constexpr int kNnieSmallInput = 128;
constexpr int kNnieSmallPoolFrames = 2;
constexpr int kNnieFramesPerBlob = 2;
constexpr int kNnieMaxBlobs = 16;
constexpr int kNnieStopSleepMs = 200;

struct NNIE_DATA_INFO {
  std::string name;
  boost::shared_ptr<CharArrayInfo> data;
  int len = 0;
  int size2 = 0;
};

class HwNnieData : public HwData, public boost::enable_shared_from_this<HwNnieData> {
 public:
  typedef int HW_QVNN_TYPE;  // network kind; 1 and above are valid

  struct HW_NNIE_CFG {
    HW_QVNN_TYPE type = 0;
    std::map<std::string, NNIE_DATA_INFO> outputs;
    std::list<std::string> output_names;  // empty: the main output, stored as "top"
    int img_width = -1;
    int img_height = -1;
    float roi[4] = {0, 0, 0, 0};
    float scale = 1.0f;

    bool operator==(const HW_NNIE_CFG& o) const {
      return type == o.type && img_width == o.img_width && img_height == o.img_height;
    }
    // x1, y1, x2, y2 of the region to feed, fractions of the image.
    void getScaleRoi(float out[4]) const;
  };
  struct CfgHash {
    size_t operator()(const HW_NNIE_CFG& c) const {
      return static_cast<size_t>(c.img_height ^ (c.img_width << 8) ^ (c.type << 26));
    }
  };

  HW_NNIE_CFG getCfg() {
    std::lock_guard<std::mutex> lock(cfg_mtx_);
    return cfg_;
  }
  void setCfg(const HW_NNIE_CFG& cfg) {
    std::lock_guard<std::mutex> lock(cfg_mtx_);
    cfg_ = cfg;
  }
  // Stores a fetched output unless the name is there already.
  void addOutput(const NNIE_DATA_INFO& info);

 private:
  std::mutex cfg_mtx_;  // guards cfg_ (written by the run thread, read by the poster)
  HW_NNIE_CFG cfg_;
};

class HwNnie : public HwInterface, public boost::enable_shared_from_this<HwNnie> {
 public:
  typedef std::function<boost::shared_ptr<RunnerInterface>()> RunnerFactory;

  HwNnie();
  ~HwNnie() override;
  void startRun() override;
  void setNnieId(int id) { nnie_id_ = id; }
  bool init(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& folder, const std::string& model_name);
  bool init(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& name);
  void deinit(const HwNnieData::HW_NNIE_CFG& cfg);
  // Forgets the runner of `cfg`: jobs posted for it afterwards are dropped as failed.
  bool releaseRunner(const HwNnieData::HW_NNIE_CFG& cfg);
  bool hasRunner(const HwNnieData::HW_NNIE_CFG& cfg);
  // Size and frame count of the large input pool (0 before the first network).
  void largePoolShape(int& w, int& h, int& frames) {
    std::lock_guard<std::mutex> lock(nnie_mtx_);
    w = large_w_;
    h = large_h_;
    frames = large_pool_frames_;
  }

  // Makes the runners (the chip's runner unless a test installs another maker).
  static void SetRunnerFactory(RunnerFactory factory);

 private:
  bool initRunner(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& folder, const std::string& model,
                  bool by_name);
  boost::shared_ptr<RunnerInterface> findRunner(const HwNnieData::HW_NNIE_CFG& cfg);
  void resizeRun();
  void nnieRun();

  std::unordered_map<HwNnieData::HW_NNIE_CFG, boost::shared_ptr<RunnerInterface>, HwNnieData::CfgHash> runners_;
  std::mutex nnie_mtx_;  // guards runners_, run_list_ and the pools
  boost::shared_ptr<VBFramePool> large_pool_;
  int large_pool_frames_ = 0;
  int large_w_ = 0;
  int large_h_ = 0;
  boost::shared_ptr<VBFramePool> small_pool_;
  std::list<std::pair<std::shared_ptr<Frame>, boost::shared_ptr<HwNnieData>>> run_list_;
  std::thread run_thr_;
  std::thread resize_thr_;
  int nnie_id_ = 0;
};

}  // namespace qvas
