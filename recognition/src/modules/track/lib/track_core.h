// The detection node of one frame, as the detectors fill it. The tracking layer's graphs and
// plate readings hang further data on it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/types.hpp>

#include "track/lib/regist_prop.h"

namespace qvas {

class PlateCore;

class PBase {
 public:
  PBase() { chassis.reserve(4); }
  // A node made from a detection: kind, frame time stamp, box and frame number.
  PBase(RegistProp t, uint64_t time_stamp, const cv::Rect& position, int frame_number)
      : type(t), ts(time_stamp), ts_begin(time_stamp), ts_end(time_stamp), pos(position), frn(frame_number),
        frn_begin(frame_number), frn_end(frame_number), node_state(3) {
    chassis.reserve(4);
  }

  RegistProp type = unknow_prop;
  uint8_t conf = 0;        // detector confidence, percent
  uint64_t ts = 0, ts_begin = 0, ts_end = 0;
  cv::Rect pos = cv::Rect(-1, -1, -1, -1);  // frame pixels
  int32_t car_type = -1;
  uint8_t is_real = 255;   // 1 real plate, 0 fake plate, 255 not decided
  std::shared_ptr<PlateCore> plate;
  std::vector<cv::Point> chassis;  // key points, at most four
  int32_t id = -1;
  int32_t frn = -1, frn_begin = -1, frn_end = -1;
  int32_t member_count = 1;
  std::vector<std::shared_ptr<PBase>> spatial, bottom_list, top_list;
  int32_t node_state = 0;  // 3 when made from a detection
};

}  // namespace qvas
