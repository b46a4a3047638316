// The small plate-alignment detector: one plate box with its four corners, in the whole frame or
// in a region of it.
#pragma once

#include "perception/detection/lib/detect_j_lite_fake_zbm.h"

namespace qvas {

class det_align_mini_yolox : public detect_j_lite_fake {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "zbm_mini_det_align_20230920_v11", {{0, car_plate}}, {{0, 1}});
  }
  bool predict(std::shared_ptr<Frame> frame, int frn) override { return PredictAntifake(frame, frn, false, false); }
  // Detection inside `region` (frame pixels); boxes and points come back in frame pixels.
  bool predict(std::shared_ptr<Frame> frame, int frn, const cv::Rect& region);
};

}  // namespace qvas
