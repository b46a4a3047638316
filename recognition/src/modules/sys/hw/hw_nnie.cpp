#include "sys/hw/hw_nnie.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/frame/vb_frame_pool.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "sys/base/alg_msg_thr.h"

namespace qvas {

namespace {

constexpr int kNnieThreadCpu = 1;

std::mutex g_factory_mtx;  // guards g_factory
HwNnie::RunnerFactory g_factory;

boost::shared_ptr<RunnerInterface> MakeRunner() {
  std::lock_guard<std::mutex> lock(g_factory_mtx);
  if (g_factory) return g_factory();
  return RunnerInterface::createRunner(RUNNER_TYPE_DEFAULT);
}

void NameThread(const char* base) {
  char name[16];
  snprintf(name, sizeof(name), "%s%d", base, kNnieThreadCpu);
  bind_self_thread_cpu(kNnieThreadCpu);
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

void HwNnieData::HW_NNIE_CFG::getScaleRoi(float out[4]) const {
  if (scale < 0 || std::fabs(scale - 1.0f) < 0.0001f) {
    memcpy(out, roi, sizeof(roi));
    return;
  }
  if (img_width <= 0 || img_height <= 0) {
    ALG_ERROR("Rect2Square, img wh(%d,%d) error", img_width, img_height);
    memset(out, 0, sizeof(float) * 4);
    return;
  }
  // In pixels: a square around the centre, side scale x the longer side, at most the shorter
  // image side, shifted back inside the image.
  const float x1 = roi[0] * img_width, y1 = roi[1] * img_height;
  const float x2 = roi[2] * img_width, y2 = roi[3] * img_height;
  const float cx = (x1 + x2) / 2, cy = (y1 + y2) / 2;
  float side = scale * std::max(x2 - x1, y2 - y1);
  side = std::min(side, static_cast<float>(std::min(img_width, img_height)));
  float l = cx - side / 2, t = cy - side / 2;
  l = std::max(0.0f, std::min(l, img_width - side));
  t = std::max(0.0f, std::min(t, img_height - side));
  out[0] = l / img_width;
  out[1] = t / img_height;
  out[2] = (l + side) / img_width;
  out[3] = (t + side) / img_height;
}

void HwNnieData::addOutput(const NNIE_DATA_INFO& info) {
  std::lock_guard<std::mutex> lock(cfg_mtx_);
  cfg_.outputs.insert(std::make_pair(info.name, info));
}

void HwNnie::SetRunnerFactory(RunnerFactory factory) {
  std::lock_guard<std::mutex> lock(g_factory_mtx);
  g_factory = std::move(factory);
}

HwNnie::HwNnie() = default;

HwNnie::~HwNnie() {
  const bool was = isRunning();
  stopRun();
  if (was) std::this_thread::sleep_for(std::chrono::milliseconds(kNnieStopSleepMs));
  if (run_thr_.joinable()) run_thr_.join();
  if (resize_thr_.joinable()) resize_thr_.join();
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  runners_.clear();
  run_list_.clear();
  large_pool_.reset();
  small_pool_.reset();
}

void HwNnie::startRun() {
  if (isRunning()) {
    ALG_WARN("HwNnie is running");
    return;
  }
  ALG_WARN("startRun");
  {
    std::lock_guard<std::mutex> lock(nnie_mtx_);
    small_pool_ = VBFramePool::InitFramePool(kNnieSmallInput, kNnieSmallInput, FRAME_TYPE_YUV420SP,
                                             kNnieSmallPoolFrames);
  }
  running_ = true;
  resize_thr_ = std::thread(&HwNnie::resizeRun, this);
  run_thr_ = std::thread(&HwNnie::nnieRun, this);
}

bool HwNnie::init(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& folder, const std::string& model_name) {
  return initRunner(cfg, folder, model_name, false);
}

bool HwNnie::init(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& name) {
  return initRunner(cfg, name, std::string(), true);
}

bool HwNnie::initRunner(const HwNnieData::HW_NNIE_CFG& cfg, const std::string& folder, const std::string& model,
                        bool by_name) {
  if (cfg.type <= 0) {
    ALG_WARN("nnie runner init type is err : %d", cfg.type);
    return false;
  }
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  auto it = runners_.find(cfg);
  if (it != runners_.end()) {
    ALG_WARN("nnie runner has initd");
    if (by_name) it->second->InitQuick(folder);
    else it->second->InitQuick(folder, model);
    return true;
  }
  boost::shared_ptr<RunnerInterface> runner = MakeRunner();
  const bool ok = runner && (by_name ? runner->InitQuick(folder) : runner->InitQuick(folder, model));
  if (!ok) {
    ALG_WARN("nnie runner init err folder %s model_name %s", folder.c_str(), model.c_str());
    return false;
  }
  qv_SVP_BLOB_S blobs[kNnieMaxBlobs];
  memset(blobs, 0, sizeof(blobs));
  int n = runner->GetInputBlob(blobs);
  if (n < 0) n = 0;
  if (n > kNnieMaxBlobs) n = kNnieMaxBlobs;
  int max_w = 0, max_h = 0;
  for (int i = 0; i < n; ++i) {
    printf(" inputblobs[i].u32Stride %d\n", blobs[i].stride);
    printf("max_width %d\n", max_w);
    max_w = std::max(max_w, static_cast<int>(blobs[i].stride));
    max_h = std::max(max_h, static_cast<int>(blobs[i].height));
  }
  const int frames = kNnieFramesPerBlob * n;
  if (n > 0 && (!large_pool_ || large_w_ < max_w || large_h_ < max_h || large_pool_frames_ < frames)) {
    large_pool_ = VBFramePool::InitFramePool(max_w, max_h, FRAME_TYPE_YUV420SP, frames);
    large_pool_frames_ = frames;
    large_w_ = max_w;
    large_h_ = max_h;
  }
  runners_[cfg] = runner;
  return true;
}

void HwNnie::deinit(const HwNnieData::HW_NNIE_CFG& cfg) {
  if (cfg.type <= 0) {
    ALG_WARN("nnie runner init type is err : %d", cfg.type);
    return;
  }
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  if (!runners_.count(cfg)) ALG_WARN("nnie runner has not initd");
}

bool HwNnie::releaseRunner(const HwNnieData::HW_NNIE_CFG& cfg) {
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  return runners_.erase(cfg) > 0;
}

bool HwNnie::hasRunner(const HwNnieData::HW_NNIE_CFG& cfg) {
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  return runners_.count(cfg) > 0;
}

boost::shared_ptr<RunnerInterface> HwNnie::findRunner(const HwNnieData::HW_NNIE_CFG& cfg) {
  std::lock_guard<std::mutex> lock(nnie_mtx_);
  auto it = runners_.find(cfg);
  return it == runners_.end() ? boost::shared_ptr<RunnerInterface>() : it->second;
}

void HwNnie::resizeRun() {
  NameThread("resizeRun_");
  while (isRunning()) {
    rmTimeoutHwData(kNnieResizeTimeoutMs);
    boost::shared_ptr<HwData> job = popHwData(true);
    if (!job) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kNnieIdleMs));
      continue;
    }
    boost::shared_ptr<HwNnieData> nj = boost::dynamic_pointer_cast<HwNnieData>(job);
    if (!nj) {
      ALG_WARN("hw data is not nnie data");
      job->dealDataFinish(false);
      continue;
    }
    const HwNnieData::HW_NNIE_CFG cfg = nj->getCfg();
    boost::shared_ptr<RunnerInterface> runner = findRunner(cfg);
    if (!runner) {
      ALG_ERROR("nnie type  %d has not initd : %d %d", cfg.type, cfg.img_width, cfg.img_height);
      nj->dealDataFinish(false);
      continue;
    }
    qv_SVP_BLOB_S blobs[kNnieMaxBlobs];
    memset(blobs, 0, sizeof(blobs));
    runner->GetInputBlob(blobs);
    const int w = static_cast<int>(blobs[0].width), h = static_cast<int>(blobs[0].height);
    std::shared_ptr<Frame> dst;
    while (isRunning() && !dst) {
      boost::shared_ptr<VBFramePool> pool;
      {
        std::lock_guard<std::mutex> lock(nnie_mtx_);
        pool = (w > kNnieSmallInput || h > kNnieSmallInput) ? large_pool_ : small_pool_;
      }
      if (pool) dst = pool->PopFrame(w, h);
      if (!dst) std::this_thread::sleep_for(std::chrono::milliseconds(kNnieIdleMs));
    }
    if (!dst || !FrameOpr::AutoHwResize(nj->getHwFrame(), dst, false)) {
      nj->dealDataFinish(false);
      continue;
    }
    std::lock_guard<std::mutex> lock(nnie_mtx_);
    run_list_.push_back(std::make_pair(dst, nj));
  }
}

void HwNnie::nnieRun() {
  NameThread("nnieRun_");
  while (isRunning()) {
    rmTimeoutHwData(kNnieRunTimeoutMs);
    std::pair<std::shared_ptr<Frame>, boost::shared_ptr<HwNnieData>> item;
    {
      std::lock_guard<std::mutex> lock(nnie_mtx_);
      if (!run_list_.empty()) {
        item = run_list_.front();
        run_list_.pop_front();
      }
    }
    if (!item.second) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kNnieIdleMs));
      continue;
    }
    const HwNnieData::HW_NNIE_CFG cfg = item.second->getCfg();
    boost::shared_ptr<RunnerInterface> runner = findRunner(cfg);
    if (!runner) {
      // The runner was released while the job waited: drop the job.
      ALG_ERROR("nnie type  %d has not initd : %d %d", cfg.type, cfg.img_width, cfg.img_height);
      item.second->dealDataFinish(false);
      continue;
    }
    TimeDurMs dur;
    qv_SVP_BLOB_S blobs[kNnieMaxBlobs];
    memset(blobs, 0, sizeof(blobs));
    runner->GetInputBlob(blobs);
    for (int i = 0; i < 3; ++i) {
      blobs[0].u64PhyAddr[i] = item.first->phy_addr_[i];
      blobs[0].u64VirAddr[i] = reinterpret_cast<uintptr_t>(item.first->vir_addr_[i]);
    }
    blobs[0].stride = item.first->stride_[0];
    runner->SetInputBlob(blobs, 1);
    runner->Forward(nnie_id_);
    ALG_DEBUG("nnie run Forward use %dms", dur.getDur());
    auto store = [&](const qv_DST_BLOB_S& out, const std::string& name) {
      if (!out.u64VirAddr || out.size <= 0 || out.height <= 0) return;
      NNIE_DATA_INFO info;
      info.name = name;
      info.data.reset(new CharArrayInfo());
      info.data->initBuffer(out.size);
      info.data->setData(reinterpret_cast<const char*>(static_cast<uintptr_t>(out.u64VirAddr)), out.size, 0);
      info.len = out.size;
      info.size2 = static_cast<int>(out.height);
      item.second->addOutput(info);
    };
    if (cfg.output_names.empty()) {
      qv_DST_BLOB_S out;
      memset(&out, 0, sizeof(out));
      if (runner->GetOutputData(&out)) store(out, "top");
    } else {
      for (const std::string& name : cfg.output_names) {
        qv_DST_BLOB_S out;
        memset(&out, 0, sizeof(out));
        if (runner->GetDataByName(&out, name)) store(out, name);
      }
    }
    item.second->dealDataFinish(true);
  }
}

}  // namespace qvas
