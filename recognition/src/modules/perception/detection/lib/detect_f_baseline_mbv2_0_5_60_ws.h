// Objects (plates, vehicles, windows, non-motor vehicles, pedestrians) with key points, sub-class
// and anti-fake values, and parking bays, kept as records in network fractions and handed out in
// pixels.
#pragma once

#include <vector>

#include <opencv2/core/types.hpp>

#include "perception/detection/lib/detect_interface.h"

namespace qvas {

struct Object {
  int label = 0;  // the network's label, unmapped
  float score = 0;
  cv::Rect_<float> rect;
  cv::Point_<float> points[4];
  int subcls = 0;
  float antifake[2] = {0, 0};
};

constexpr int kObjectRowFloats = 18;  // "final_nms_box" row
constexpr int kBoweiRowFloats = 15;   // "final_nms_box_bowei" row

class DetectFBaselineMBv2_0_5_60_ws : public detector_atom_base {
 public:
  bool init(const std::string& model_dir, const cv::Size& size) override;
  bool predict(std::shared_ptr<Frame> frame, int frn) override;
  // The objects in pixels of `size`; those standing in a polygon (two of top-left, centre and
  // bottom-right inside or on its edge) get score -1. The stored records stay in fractions, so
  // every call scales from them.
  std::vector<Object> getDetections(const std::vector<std::vector<cv::Point>>& polygons, const cv::Size& size);
  // The parking bays with their rectangles in pixels of `size` (points stay in fractions).
  std::vector<Object> getBowei(const cv::Size& size);

  std::vector<Object> detections_;
  std::vector<Object> bowei_;
};

}  // namespace qvas
