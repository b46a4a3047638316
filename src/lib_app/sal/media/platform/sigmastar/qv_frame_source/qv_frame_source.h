// The analyzer's attachment to one output of the media daemon's video pipeline (a
// video-processing port or a lens-correction channel), from which it takes raw frames.
#pragma once

#include <memory>

#include "common/qv_media_def.h"
#include "qv_ldc/qv_ldc.h"
#include "qv_sys/qv_sys.h"
#include "qv_vpe/qv_vpe.h"

namespace SAL {

class QVFrameSource {
 public:
  QVFrameSource() = default;
  explicit QVFrameSource(const FrameSourceInfo& info) : info_(info) {}
  ~QVFrameSource() { Destroy(); }
  QVFrameSource(const QVFrameSource&) = delete;
  QVFrameSource& operator=(const QVFrameSource&) = delete;

  // Attaches to the described output and checks its size; 0 or -1.
  int Create();
  // Waits up to timeout_ms for the next frame; 0, or -1 on failure or time-out.
  int GetFrame(QVVideoFrameInfo* frame, int32_t timeout_ms);
  // Gives the frame's buffer back and clears its bufHandle; 0 or -1.
  int ReleaseFrame(QVVideoFrameInfo* frame);
  // Releases the component; 0 or -1.
  int Destroy();

  const FrameSourceInfo& info() const { return info_; }

 private:
  bool HasComponent() const { return vpe_ || ldc_; }
  FrameSourceInfo info_;
  std::unique_ptr<QVVpe> vpe_;
  std::unique_ptr<QVLdc> ldc_;
  QVVpe::VpePort* vpe_port_ = nullptr;
  QVLdc::LdcChannel* ldc_chn_ = nullptr;
};

}  // namespace SAL
