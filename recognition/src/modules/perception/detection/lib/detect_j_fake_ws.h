// Plates and vehicles from the "final_nms_box" rows, with boxes too narrow or too wide for their
// kind filtered out.
#pragma once

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

class detect_j_fake_ws : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "ws_detect_antifake_448x256_202201212_v82",
                    {{0, car_plate}, {1, car_head}, {2, car_tail}, {3, car_body}}, {});
  }
  bool predict(std::shared_ptr<Frame> frame, int frn) override;
};

}  // namespace qvas
