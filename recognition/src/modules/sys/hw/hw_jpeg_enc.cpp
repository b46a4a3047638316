#include "sys/hw/hw_jpeg_enc.h"

#include <pthread.h>
#include <turbojpeg.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "common/frame/frame_opr.h"
#include "common/frame/vb_frame_pool.h"
#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_msg_thr.h"
#include "sys/common/alg_mod_log.h"

namespace qvas {

namespace {

constexpr int kJpegEncThreadCpu = 1;
// Quality steps of the down-scaling encoder.
constexpr int kScaleQualityStep = 6;
constexpr int kScaleQualityMin = 10;

std::atomic<int> g_chn_counter{0};

void NameThread(const char* base) {
  char name[16];
  snprintf(name, sizeof(name), "%s%d", base, kJpegEncThreadCpu);
  bind_self_thread_cpu(kJpegEncThreadCpu);
  pthread_setname_np(pthread_self(), name);
}

}  // namespace

bool HwEncodeData::HW_ENC_CFG::serves(const HW_ENC_CFG& key) const {
  const bool fits = key.max_width <= max_width && key.max_height <= max_height;
  if (!fits) return large && key.large;
  return large == key.large && (size_limit == key.size_limit || key.large);
}

void HwJpegEncChn::ResetChannelCounter() { g_chn_counter = 0; }

bool HwJpegEncChn::initEnc(const HwEncodeData::HW_ENC_CFG& cfg) {
  if (cfg.width < 1 || cfg.height < 1) {
    ALG_TRACE(2, "init enc err : w %d h %d", cfg.width, cfg.height);
    return false;
  }
  cfg_ = cfg;
  if (cfg_.large) cfg_.max_width = cfg_.max_height = kJpegEncLargeMax;
  cfg_.max_width &= ~3;
  cfg_.max_height &= ~3;
  cfg_.width &= ~3;
  cfg_.height &= ~3;
  const int chn = g_chn_counter++;
  if (chn > kJpegEncChnMax) {
    ALG_TRACE(3, "jpeg init chn is large %d", kJpegEncChnMax);
    return false;
  }
  chn_ = chn;
  setJpegQuality(cfg_.quality);
  return true;
}

bool HwJpegEncChn::sendTask(const boost::shared_ptr<HwEncodeData>& task, const std::shared_ptr<Frame>& frame) {
  if (!end_task_) {
    ALG_TRACE(2, "send task is not end");
    return false;
  }
  if (!task) {
    ALG_TRACE(2, "sendFrame ptr is null");
    return false;
  }
  if (!frame) {
    ALG_TRACE(2, "hw frame ptr is null");
    return false;
  }
  changeEncSize(task);
  const HwEncodeData::HW_ENC_CFG c = task->getEncCfg();
  if (c.size_limit <= 0) setJpegQuality(c.quality);
  setJpegColorGray(c.gray);
  task_ = task;
  end_task_ = false;
  return true;
}

bool HwJpegEncChn::changeEncSize(const boost::shared_ptr<HwEncodeData>& task) {
  if (!task) return false;
  const HwEncodeData::HW_ENC_CFG c = task->getEncCfg();
  ALG_TRACE(1, "set venc %d w %d h %d new w %d h %d", chn_, cfg_.width, cfg_.height, c.width, c.height);
  if (c.width != cfg_.width || c.height != cfg_.height) {
    cfg_.width = c.width & ~3;
    cfg_.height = c.height & ~3;
    rect_[0] = static_cast<int>(std::lround(c.x1 * cfg_.width)) & ~15;
    rect_[1] = static_cast<int>(std::lround(c.y1 * cfg_.height)) & ~1;
    rect_[2] = static_cast<int>(std::lround((c.x2 - c.x1) * cfg_.width)) & ~3;
    rect_[3] = static_cast<int>(std::lround((c.y2 - c.y1) * cfg_.height)) & ~3;
    ALG_TRACE(2, "enc_chn_ %d enc_rect %d %d %d %d", chn_, rect_[0], rect_[1], rect_[2], rect_[3]);
  }
  return true;
}

void HwJpegEncChn::endTask() {
  task_.reset();
  end_task_ = true;
}

void HwJpegEncChn::setJpegQuality(int quality) { ALG_TRACE(1, "on SetJpegQuality %d", quality); }

void HwJpegEncChn::setJpegColorGray(bool gray) { ALG_TRACE(1, "venc chn %d c2g %d", chn_, gray ? 1 : 0); }

HwJpegEnc::~HwJpegEnc() {
  stopRun();
  if (deal_thr_.joinable()) deal_thr_.join();
  if (recv_thr_.joinable()) recv_thr_.join();
}

void HwJpegEnc::startRun() {
  if (isRunning()) return;
  running_ = true;
  deal_thr_ = std::thread(&HwJpegEnc::dealData, this);
  recv_thr_ = std::thread(&HwJpegEnc::recvData, this);
}

std::list<boost::shared_ptr<HwJpegEncChn>>* HwJpegEnc::findList(const HwEncodeData::HW_ENC_CFG& cfg) {
  for (auto& entry : chn_map_) {
    if (entry.first.serves(cfg)) return &entry.second;
  }
  return nullptr;
}

bool HwJpegEnc::initEncChn(std::list<boost::shared_ptr<HwJpegEncChn>>& list, const HwEncodeData::HW_ENC_CFG& cfg) {
  boost::shared_ptr<HwJpegEncChn> chn(new HwJpegEncChn());
  if (!chn->initEnc(cfg)) {
    ALG_TRACE(3, "init enc chn err");
    return false;
  }
  list.push_back(chn);
  std::lock_guard<std::mutex> lock(cfg_mtx_);
  std::list<boost::shared_ptr<HwJpegEncChn>>* l = findList(cfg);
  if (l) {
    l->push_back(chn);
  } else {
    chn_map_.emplace_back(cfg, std::list<boost::shared_ptr<HwJpegEncChn>>{chn});
  }
  return true;
}

void HwJpegEnc::releaseEncChn(const HwEncodeData::HW_ENC_CFG& cfg) {
  std::lock_guard<std::mutex> lock(cfg_mtx_);
  std::list<boost::shared_ptr<HwJpegEncChn>>* l = findList(cfg);
  if (l && !l->empty()) l->pop_front();
}

size_t HwJpegEnc::channelCount(const HwEncodeData::HW_ENC_CFG& cfg) {
  std::lock_guard<std::mutex> lock(cfg_mtx_);
  std::list<boost::shared_ptr<HwJpegEncChn>>* l = findList(cfg);
  return l ? l->size() : 0;
}

void HwJpegEnc::dealData() {
  NameThread("dealData_");
  while (isRunning()) {
    rmTimeoutHwData(kJpegEncTimeoutMs);
    boost::shared_ptr<HwData> job = popHwData(false);
    if (!job) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kJpegEncIdleMs));
      continue;
    }
    boost::shared_ptr<HwEncodeData> enc = boost::dynamic_pointer_cast<HwEncodeData>(job);
    if (!enc) {
      ALG_TRACE(2, "hw data is not enc data");
      continue;
    }
    const HwEncodeData::HW_ENC_CFG cfg = enc->getEncCfg();
    if (channelCount(cfg) == 0) {
      ALG_TRACE(2, "init enc");
      std::list<boost::shared_ptr<HwJpegEncChn>> made;
      initEncChn(made, cfg);
    }
    size_t configs;
    {
      std::lock_guard<std::mutex> lock(cfg_mtx_);
      configs = chn_map_.size();
    }
    ALG_TRACE(1, "enc size %d map size %d", static_cast<int>(channelCount(cfg)), static_cast<int>(configs));
  }
}

void HwJpegEnc::recvData() {
  NameThread("recvData_");
  while (isRunning()) {
    std::map<int, boost::shared_ptr<HwJpegEncChn>> done;
    {
      std::lock_guard<std::mutex> lock(finish_mtx_);
      done.swap(finished_);
    }
    if (done.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kJpegEncIdleMs));
  }
}

// ---- snapshot encoders ----

std::vector<unsigned char> EncodeNv12Jpeg(const Frame& f, int quality, bool gray) {
  std::vector<unsigned char> out;
  const int w = static_cast<int>(f.width_), h = static_cast<int>(f.height_);
  const int stride = static_cast<int>(f.stride_[0]);
  if (w < 2 || h < 2 || !f.vir_addr_[0] || (!gray && !f.vir_addr_[1])) return out;
  std::vector<unsigned char> u(static_cast<size_t>((w / 2) * (h / 2))), v(u.size());
  if (!gray) {
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < w / 2; ++c) {
        u[r * (w / 2) + c] = f.vir_addr_[1][r * stride + 2 * c];
        v[r * (w / 2) + c] = f.vir_addr_[1][r * stride + 2 * c + 1];
      }
  }
  const unsigned char* planes[3] = {f.vir_addr_[0], u.data(), v.data()};
  int strides[3] = {stride, w / 2, w / 2};
  tjhandle tj = tjInitCompress();
  if (!tj) return out;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = gray ? tjCompress2(tj, f.vir_addr_[0], w, stride, h, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, quality, 0)
                : tjCompressFromYUVPlanes(tj, planes, w, strides, h, TJSAMP_420, &jpeg, &size, quality, 0);
  if (rc == 0 && jpeg) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

bool VencCommon::init(int chn, int width, int height) {
  chn_ = chn;
  pool_ = VBFramePool::InitFramePool(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                     FRAME_TYPE_YUV420SP, 1);
  width_ = width & ~3;
  height_ = height & ~3;
  return pool_ != nullptr;
}

VencCommon::Ptr VencCommon::InitOrigrainVenc(int chn, int width, int height) {
  Ptr venc(new VencCommon());
  if (!venc) {
    ALG_WARN("create venc_common_ptr failed");
    return venc;
  }
  if (!venc->init(chn, width, height)) {
    ALG_WARN("init venc_common failed");
    return Ptr();
  }
  venc->enableEnc();
  return venc;
}

VencCommon::Ptr VencCommon::InitClipVenc(int chn) {
  Ptr venc = InitOrigrainVenc(chn, kClipVencSize, kClipVencSize);
  if (!venc) return venc;
  venc->clip_ = true;
  venc->SetJPegQuality(kClipVencQuality);
  return venc;
}

void VencCommon::GetVencSizeFromResolution(int reso, int& width, int& height) {
  switch (reso) {
    case 9:
      width = 1280;
      height = 720;
      return;
    case 10:
      width = 1920;
      height = 1080;
      return;
    case 11:
      width = 2560;
      height = 1440;
      return;
    default:
      ALG_WARN("resolution reso not support %d, use default", reso);
      width = 1920;
      height = 1080;
  }
}

bool VencCommon::SetJpegVencSize(int width, int height) {
  ALG_INFO("set venc w:%d h:%d", width, height);
  width_ = width;
  height_ = height;
  return true;
}

void VencCommon::SetJPegQuality(int quality) {
  ALG_DEBUG("on SetJpegQuality");
  quality_ = quality;
}

void VencCommon::setJpegColorGray(bool gray) {
  ALG_INFO("venc chn %d c2g %d", chn_, gray ? 1 : 0);
  gray_ = gray;
}

bool VencCommon::SendVencFrame(const std::shared_ptr<Frame>& frame) {
  last_ = VencImage();
  if (!frame || !pool_) return false;
  std::shared_ptr<Frame> dst = pool_->PopFrame(width_, height_);
  if (!dst || !FrameOpr::AutoHwResize(frame, dst, false)) return false;
  last_.data = EncodeNv12Jpeg(*dst, quality_, gray_);
  last_.width = width_;
  last_.height = height_;
  return !last_.empty();
}

VencImage VencCommon::GetClipVencImage(const std::shared_ptr<Frame>& frame, const float rect[4]) {
  VencImage img;
  if (!frame || !pool_) return img;
  const cv::Rect roi(static_cast<int>(rect[0] * frame->width_), static_cast<int>(rect[1] * frame->height_),
                     static_cast<int>((rect[2] - rect[0]) * frame->width_) & ~3,
                     static_cast<int>((rect[3] - rect[1]) * frame->height_) & ~3);
  if (enabled_ && clip_ && !SetJpegVencSize(roi.width, roi.height)) ALG_WARN("SetJpegVencSize failed");
  std::shared_ptr<Frame> dst = pool_->PopFrame(width_, height_);
  if (!dst || roi.width <= 0 || roi.height <= 0 || !FrameOpr::AutoHwResize(frame, dst, roi, false)) return img;
  img.data = EncodeNv12Jpeg(*dst, quality_, gray_);
  img.width = width_;
  img.height = height_;
  return img;
}

VencImage VencCommon::GetVencImage(const std::shared_ptr<Frame>& frame) {
  const float whole[4] = {0, 0, 1, 1};
  return GetClipVencImage(frame, whole);
}

ScaleVenc::Ptr ScaleVenc::InitScaleVenc(int chn, int width, int height) {
  Ptr venc(new ScaleVenc());
  if (!venc->init(chn, width, height)) {
    ALG_WARN("init venc_common failed");
    return Ptr();
  }
  venc->enableEnc();
  return venc;
}

VencImage ScaleVenc::GetVencDownScaleImage(const std::shared_ptr<Frame>& frame, int max_size) {
  const int start_quality = quality_;
  VencImage out;
  for (int i = 0; i < kScaleVencAttempts; ++i) {
    if (SendVencFrame(frame) && static_cast<int>(last_.data.size()) <= max_size) {
      out = last_;
      ++count;
      total += static_cast<int>(out.data.size());
      if (count >= kScaleVencAttempts) count = total = 0;
      break;
    }
    quality_ = std::max(kScaleQualityMin, quality_ - kScaleQualityStep);
  }
  quality_ = start_quality;
  if (out.empty() && frame) {
    out.width = static_cast<int>(frame->width_);
    out.height = static_cast<int>(frame->height_);
  }
  return out;
}

}  // namespace qvas
