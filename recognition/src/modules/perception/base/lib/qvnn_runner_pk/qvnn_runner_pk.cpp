#include "modules/perception/base/lib/qvnn_runner_pk/qvnn_runner_pk.h"

#include <cstring>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

namespace {
constexpr int kFrameStrideAlign = 16;
}  // namespace

QvnnRunnerPkg::QvnnRunnerPkg() {
  std::memset(inputs_, 0, sizeof inputs_);
  std::memset(outputs_, 0, sizeof outputs_);
}

QvnnRunnerPkg::~QvnnRunnerPkg() {
  runner_.reset();
  frame_.reset();
}

bool QvnnRunnerPkg::Init(const std::string& dir, const std::string& name) {
  if (inited_) {
    ALG_ERROR("QvnnRunnerPkg already been inited");
    return true;
  }
  runner_ = RunnerInterface::createRunner(RUNNER_TYPE_DEFAULT);
  if (!runner_) {
    ALG_ERROR("QvnnRunnerPkg createRunner failed");
    return false;
  }
  if (!runner_->InitQuick(dir, name)) {
    ALG_ERROR("qvnn Runner init failed");
    return false;
  }
  return FinishInit(name);
}

bool QvnnRunnerPkg::Init(const std::string& name) {
  if (inited_) {
    ALG_ERROR("QvnnRunnerPkg already been inited");
    return true;
  }
  runner_ = RunnerInterface::createRunner(RUNNER_TYPE_DEFAULT);
  if (!runner_) {
    ALG_ERROR("QvnnRunnerPkg createRunner failed");
    return false;
  }
  if (!runner_->InitQuick(name)) {
    ALG_ERROR("qvnn Runner init failed");
    return false;
  }
  return FinishInit(name);
}

bool QvnnRunnerPkg::FinishInit(const std::string& name) {
  runner_->GetInputBlob(inputs_);
  frame_ = Frame::InitAutoHwFrame(int(inputs_[0].width), int(inputs_[0].height), FRAME_TYPE_YUV420SP,
                                  0, kFrameStrideAlign, 0);
  if (!frame_) {
    ALG_ERROR("qvnn_runner_pk InitMmaFrame failed");
    return false;
  }
  inited_ = true;
  pkg_name_ = name;
  return true;
}

bool QvnnRunnerPkg::predict(bool use_graph) { return predict(nullptr, use_graph); }

bool QvnnRunnerPkg::predict(std::shared_ptr<Frame> frame, bool use_graph) {
  if (!inited_) {
    ALG_WARN("QvnnRunnerPkg not inited");
    return false;
  }
  const std::shared_ptr<Frame>& f = frame ? frame : frame_;
  // The device reads the network's size at the network's row pitch from these addresses: a
  // frame of another size, pitch or format would be read past its end or misread.
  if (f->width_ != inputs_[0].width || f->height_ != inputs_[0].height ||
      f->stride_[0] != inputs_[0].stride || f->frame_type_ != FRAME_TYPE_YUV420SP) {
    ALG_WARN("%s frame %ux%u pitch %u type %d does not fit the network %ux%u pitch %u",
             pkg_name_.c_str(), f->width_, f->height_, f->stride_[0], int(f->frame_type_),
             inputs_[0].width, inputs_[0].height, inputs_[0].stride);
    return false;
  }
  for (int p = 0; p < 3; ++p) {
    inputs_[0].u64VirAddr[p] = uint64_t(uintptr_t(f->vir_addr_[p]));
    inputs_[0].u64PhyAddr[p] = f->phy_addr_[p];
  }
  TimeDurMs timer;
  if (runner_->SetInputBlob(&inputs_[0], 1) != 0) {
    ALG_WARN("%s SetInputBlob failed", pkg_name_.c_str());
    return false;
  }
  const int ran = runner_->Forward(0);
  timer.getLastDur(true, (pkg_name_ + " Forward").c_str(), LP_LEVEL_INFO);
  if (ran != 0) {
    ALG_WARN("%s network run failed", pkg_name_.c_str());
    return false;
  }
  if (use_graph) {
    runner_->GetOutputData(&outputs_[0]);
  } else {
    runner_->GetOutputDataImpl(outputs_);
  }
  timer.getLastDur(true, (pkg_name_ + " GetOutput").c_str(), LP_LEVEL_INFO);
  return true;
}

}  // namespace qvas
