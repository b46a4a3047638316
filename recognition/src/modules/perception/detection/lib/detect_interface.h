// Detectors: one detection network each, whose output rows become detection nodes (kind, box in
// frame pixels, confidence, key points). The factory makes them by kind.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "perception/base/lib/qvnn_runner_pk/qvnn_runner_pk.h"
#include "track/lib/regist_prop.h"
#include "track/lib/track_core.h"

namespace qvas {

class Frame;

// Detector kinds of the factory.
enum detector_type : int {
  DETECTOR_J_POINT_ZBM = 1,            // detect_j_point_zbm
  DETECTOR_JN_RETINA_ZBM = 2,          // jn_retina_zbm_detect
  DETECTOR_F_BASELINE_MBV2_WS = 3,     // DetectFBaselineMBv2_0_5_60_ws (objects and parking bays)
  DETECTOR_J_FAKE_WS = 4,              // detect_j_fake_ws
  DETECTOR_J_LITE_FAKE = 5,            // detect_j_lite_fake
  DETECTOR_J_LITE_FAKE_OBJ = 6,        // detect_j_lite_fake_obj, the stream algorithm's main detector
  DETECTOR_ALIGN_MINI_YOLOX = 7,       // det_align_mini_yolox, plate corners in a region
  DETECTOR_J_NON_MOTOR = 8,            // detect_j_non_motor
};

// The frame's pre-scaled copy for a detection network lives in this slot of Frame::ext_ref_.
constexpr int kModelInputRef = 0;
// The attached model-input frame, or empty.
std::shared_ptr<Frame> GetModelInputFrame(const Frame& frame);
void SetModelInputFrame(Frame& frame, std::shared_ptr<Frame> input);

class detector_atom_base {
 public:
  virtual bool init(const std::string& model_dir, const cv::Size& size) = 0;
  // Runs the network on the frame and leaves the nodes in results_; false on failure (results_
  // empty).
  virtual bool predict(std::shared_ptr<Frame> frame, int frn);

  // Creates and initialises the detector of `type`; empty when the kind is unknown or init fails.
  static std::shared_ptr<detector_atom_base> InitDetector(const std::string& model_dir, const detector_type& type,
                                                          const cv::Size& size);
  // Object kind of a network label; unknow_prop when the label is not mapped.
  RegistProp id2Prop(int label) const;

  bool inited_ = false;
  QvnnRunnerPkg detect_runner_;
  std::vector<std::shared_ptr<PBase>> results_;
  std::map<int, RegistProp> label_prop_map_;
  std::map<int, int> label_point_map_;  // 1: the label's records carry four key points
  std::string model_name_;

 protected:
  detector_atom_base() = default;
  ~detector_atom_base() = default;  // always destroyed through the factory's concrete pointer

  // Rows of an output descriptor.
  struct Records {
    const float* data = nullptr;
    int length = 0;  // floats per row
    int count = 0;
  };
  // How rows become nodes; the detectors differ only in these choices.
  struct RowRules {
    bool drop_low_score = false;  // drop non-zero labels scoring under 0.5
    bool antifake = false;        // plates: label 0 real, others fake
    bool count_kinds = false;     // log "<kind>:<count> " per kind
    bool region = false;          // map into `area` (frame pixels) instead of the whole frame
    cv::Rect area;
  };

  // The common init: model name, maps, then the runner package.
  bool InitWith(const std::string& model_dir, const std::string& name, const std::map<int, RegistProp>& props,
                const std::map<int, int>& points);
  // Input (attached copy or resize), network run and release of the attachment.
  bool RunNetwork(const std::shared_ptr<Frame>& frame);
  // Rows of output descriptor `index` after a run.
  Records OutputRecords(int index);
  // Turns rows into nodes appended to results_; the per-kind counts go to `counts`.
  void RowsToNodes(const Records& rec, const Frame& frame, int frn, const RowRules& rules,
                   std::map<int, int>* counts);
  // Pixel corners of row r in a w x h area; false (logged) for an empty box.
  static bool PixelBox(const float* r, int w, int h, int ox, int oy, int label, int box[4]);
  // A node from the pool; null (logged) when the pool yields none.
  std::shared_ptr<PBase> TakeNode();
  // "<kind>:<count> " for each counted kind.
  static std::string CountText(const std::map<int, int>& counts);
};

}  // namespace qvas
