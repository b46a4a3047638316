// One network as its users need it: the runner, a network-size NV12 input frame in media memory
// and the input and output records of the last prediction.
#pragma once

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

#include "runner/interface/runner_interface.h"

namespace qvas {

class Frame;

constexpr int kRunnerPkgMaxInputs = 16;   // inputs of a network used through a package
constexpr int kRunnerPkgMaxOutputs = 20;  // outputs of a network used through a package

class QvnnRunnerPkg {
 public:
  QvnnRunnerPkg();
  ~QvnnRunnerPkg();
  QvnnRunnerPkg(const QvnnRunnerPkg&) = delete;
  QvnnRunnerPkg& operator=(const QvnnRunnerPkg&) = delete;

  // Loads dir/name.img with dir/name.json and allocates the input frame; true when ready.
  bool Init(const std::string& dir, const std::string& name);
  // Loads from the in-memory model list.
  bool Init(const std::string& name);
  // One prediction on the package's frame; false when not ready, when the frame does not fit the
  // network or when the network run failed (outputs then describe nothing new).
  bool predict(bool use_graph);
  // The same on `frame` (the package's own frame when empty).
  bool predict(std::shared_ptr<Frame> frame, bool use_graph);

  bool inited() const { return inited_; }
  const std::string& name() const { return pkg_name_; }
  boost::shared_ptr<RunnerInterface>& runner() { return runner_; }
  std::shared_ptr<Frame>& frame() { return frame_; }
  qv_SVP_BLOB_S* inputs() { return inputs_; }
  qv_DST_BLOB_S* outputs() { return outputs_; }

 private:
  bool FinishInit(const std::string& name);

  bool inited_ = false;
  std::string pkg_name_ = "unknown_pkg_name";
  boost::shared_ptr<RunnerInterface> runner_;
  std::shared_ptr<Frame> frame_;
  qv_SVP_BLOB_S inputs_[kRunnerPkgMaxInputs];
  qv_DST_BLOB_S outputs_[kRunnerPkgMaxOutputs];
};

}  // namespace qvas
