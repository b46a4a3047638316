// The stream algorithm's main detector: plates (real and fake), vehicles, and fake-plate objects
// that mark the plates inside them as not real.
#pragma once

#include "perception/detection/lib/detect_j_lite_fake_zbm.h"

namespace qvas {

class detect_j_lite_fake_obj : public detect_j_lite_fake {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "zbm_j_lite_fake_448x256_20230620_v29",
                    {{0, car_plate}, {1, car_head}, {2, car_tail}, {3, car_body}, {5, car_plate},
                     {6, car_fake_plate_obj}},
                    {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {5, 1}});
  }
  bool predict(std::shared_ptr<Frame> frame, int frn) override { return PredictAntifake(frame, frn, true, true); }
};

}  // namespace qvas
