// Plates (real and fake) and vehicles with key points; every row becomes a node, plates get a
// real/fake verdict.
#pragma once

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

class detect_j_lite_fake : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "zbm_j_lite_fake_448x256_20221226_v7",
                    {{0, car_plate}, {1, car_head}, {2, car_tail}, {3, car_body}, {5, car_plate}},
                    {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}});
  }
  bool predict(std::shared_ptr<Frame> frame, int frn) override;

 protected:
  // The anti-fake prediction; `fake_objects` applies and removes fake-plate object boxes.
  bool PredictAntifake(const std::shared_ptr<Frame>& frame, int frn, bool antifake, bool fake_objects);
};

}  // namespace qvas
