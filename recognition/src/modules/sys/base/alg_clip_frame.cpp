// Clip frames: a rectangle of a frame, aligned to the scaler's grid, scaled by the hardware into
// a frame of the process-wide clip pool.
#include "common/frame/frame_opr.h"
#include "common/frame/vb_frame_pool.h"
#include "common/timing/debug_log_printer.h"
#include "sys/base/alg_event_interface.h"
#include "sys/base/clip_geometry.h"

namespace qvas {

std::shared_ptr<ClipFrameManager> ClipFrameManager::ins_;

std::shared_ptr<ClipFrameManager> ClipFrameManager::instance() {
  if (!ins_) ins_.reset(new ClipFrameManager);
  return ins_;
}

void ClipFrameManager::DeleteInstance() {
  if (!ins_) return;
  ins_->UInit();
  ins_.reset();
}

bool ClipFrameManager::init(const int& w, const int& h, const int& n) {
  width = w;
  height = h;
  count = n;
  ready = false;
  pool.reset();  // the old pool's memory goes before the new one is taken
  if (w > 0 && h > 0 && n >= 0) {
    pool = VBFramePool::InitFramePool(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                      FRAME_TYPE_YUV420SP, n);
  }
  ready = static_cast<bool>(pool);
  return ready;
}

void ClipFrameManager::UInit() {
  pool.reset();
  ready = false;
}

std::shared_ptr<Frame> ClipFrameManager::popClipFrame(const int& w, const int& h) {
  if (!ready || !pool) return std::shared_ptr<Frame>();
  return pool->PopFrame(w, h);
}

namespace {

void WarnOutOfFrame(const std::shared_ptr<Frame>& src, int x, int y, int w, int h) {
  ALG_WARN("clip_rect error frame_wh(%d, %d) clip_rect_xywh(%d,%d,%d,%d)",
           static_cast<int>(src->width_), static_cast<int>(src->height_), x, y, w, h);
}

// Crops, scales and stamps the clip.
std::shared_ptr<Frame> Clip(const std::shared_ptr<Frame>& src, const ClipGeometry& g) {
  if (g.too_small) {
    ALG_WARN("crop rect to small, clip frame failed, src(%f,%f,%f,%f), crop_rect(%d,%d,%d,%d)",
             static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.w),
             static_cast<double>(g.h), g.crop_x, g.crop_y, g.crop_w, g.crop_h);
    return std::shared_ptr<Frame>();
  }
  std::shared_ptr<Frame> clip = ClipFrameManager::instance()->popClipFrame(g.out_w, g.out_h);
  if (!clip) {
    ALG_ERROR("malloc AlgCropBestImage failed");
    return clip;
  }
  clip->time_stamp_ = src->time_stamp_;
  if (!FrameOpr::AutoHwResize(src, clip, cv::Rect(g.crop_x, g.crop_y, g.crop_w, g.crop_h), false)) {
    ALG_ERROR("qvas::FrameOpr::AutoHwResize failed");
    return std::shared_ptr<Frame>();  // the clip frame goes back to the pool
  }
  return clip;
}

// Queues the JPEG job of a clip. The encoder front is not part of this library build yet, so
// the job cannot be queued: say so and leave the caller's slot alone.
void QueueClipJpeg(const std::shared_ptr<Frame>&, const std::shared_ptr<Frame>&,
                   std::shared_ptr<JpegBuffer>&, bool, int) {
  ALG_ERROR("clip encode not available");
}

int LimitW() { return ClipFrameManager::instance()->width; }
int LimitH() { return ClipFrameManager::instance()->height; }

}  // namespace

std::shared_ptr<Frame> AlgEventInterface::getClipFrame(const std::shared_ptr<Frame>& src,
                                                       const cv::Rect_<int>& rect,
                                                       std::shared_ptr<JpegBuffer>& jpeg,
                                                       bool encode) {
  if (!src) return std::shared_ptr<Frame>();
  const ClipGeometry g = ComputeClipGeometry(static_cast<int>(src->width_),
                                             static_cast<int>(src->height_), rect.x, rect.y,
                                             rect.width, rect.height, LimitW(), LimitH());
  if (g.out_of_frame) WarnOutOfFrame(src, rect.x, rect.y, rect.width, rect.height);
  std::shared_ptr<Frame> clip = Clip(src, g);
  if (clip && encode) QueueClipJpeg(src, clip, jpeg, false, 0);
  return clip;
}

std::shared_ptr<Frame> AlgEventInterface::getClipFrame(const std::shared_ptr<Frame>& src,
                                                       const cv::Rect_<int>& rect,
                                                       std::shared_ptr<JpegBuffer>& jpeg,
                                                       int quality, bool encode) {
  if (!src) return std::shared_ptr<Frame>();
  const ClipGeometry g = ComputeClipGeometry(static_cast<int>(src->width_),
                                             static_cast<int>(src->height_), rect.x, rect.y,
                                             rect.width, rect.height, LimitW(), LimitH());
  if (g.out_of_frame) WarnOutOfFrame(src, rect.x, rect.y, rect.width, rect.height);
  std::shared_ptr<Frame> clip = Clip(src, g);
  if (clip && encode) QueueClipJpeg(src, clip, jpeg, true, quality);
  return clip;
}

std::shared_ptr<Frame> AlgEventInterface::getClipFrame(const std::shared_ptr<Frame>& src,
                                                       const cv::Rect_<float>& rect,
                                                       std::shared_ptr<JpegBuffer>& jpeg,
                                                       bool encode) {
  if (!src) return std::shared_ptr<Frame>();
  const ClipGeometry g = ComputeClipGeometry(static_cast<int>(src->width_),
                                             static_cast<int>(src->height_), rect.x, rect.y,
                                             rect.width, rect.height, LimitW(), LimitH());
  if (g.out_of_frame) WarnOutOfFrame(src, g.x, g.y, g.w, g.h);
  std::shared_ptr<Frame> clip = Clip(src, g);
  if (clip && encode) QueueClipJpeg(src, clip, jpeg, false, 0);
  return clip;
}

}  // namespace qvas
