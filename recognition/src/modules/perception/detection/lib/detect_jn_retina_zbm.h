// Plates and vehicles without key points.
#pragma once

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

class jn_retina_zbm_detect : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "jk_retina_v34", {{0, car_plate}, {1, car_head}, {2, car_tail}, {3, car_body}}, {});
  }
};

}  // namespace qvas
