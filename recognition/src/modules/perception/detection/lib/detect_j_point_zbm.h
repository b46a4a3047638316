// Plates, vehicle fronts, rears and bodies, windows, pedestrians and non-motor vehicles, with key points.
#pragma once

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

class detect_j_point_zbm : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& /*size*/) override {
    return InitWith(model_dir, "zbm_lite_448x256_20230830_malaysia_v25", {{0, car_plate}, {1, car_head}, {2, car_tail}, {3, car_body}, {4, car_end_window}, {5, ped_body}, {6, non_vehicle}}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {6, 1}});
  }
};

}  // namespace qvas
