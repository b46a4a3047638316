// Plates and non-motor vehicles.
#pragma once

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

class detect_j_non_motor : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "zbm_j_non_vehicle_448x256_20230913_v2", {{0, car_plate}, {1, non_vehicle}}, {});
  }
};

}  // namespace qvas
