// The rule area of one rule channel: a polygon in image pixels rasterised into a small byte
// mask, so that "is this point/box inside" costs one lookup whatever the polygon.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <opencv2/core/types.hpp>

#include "sys/common/qv_polygon.h"

namespace qvas {

// Kinds of rule area.
enum RULE_TYPE : int32_t {
  RULE_TYPE_DEFAULT = 0,  // default area
  RULE_TYPE_DETECT = 1,   // detection area; the only kind the parameter sets apply
  RULE_TYPE_SHIELD = 2,   // masked area
  RULE_TYPE_LINE = 4,     // trip line
  RULE_TYPE_CUSTOM1 = 8,  // custom area 1
};

// Mask sizes, in cells, by image shape.
constexpr int kRuleMaskLongSide1080p = 256;
constexpr int kRuleMaskShortSide1080p = 144;
constexpr int kRuleMaskLongSideOther = 455;
constexpr int kRuleMaskShortSideOther = 256;

class RuleAreaChnMng {
 public:
  typedef boost::shared_ptr<RuleAreaChnMng> Ptr;

  RuleAreaChnMng();
  virtual ~RuleAreaChnMng();
  RuleAreaChnMng(const RuleAreaChnMng&) = delete;
  RuleAreaChnMng& operator=(const RuleAreaChnMng&) = delete;

  // Stores the area, recomputes its bounding box and rebuilds the mask.
  void setArea(RULE_TYPE type, QvPolygon polygon);
  // Chooses the mask size from the image size and rasterises the polygon again.
  void changeMask();

  // Whether a point given as fractions of the image (0 <= x, y < 1) lies inside.
  bool isInArea(const cv::Point_<float>& point);
  // The same for a point in image pixels.
  bool isInArea(const cv::Point_<int>& point);
  // Whether the mean of the points (image pixels) lies inside; false for no points.
  bool isInArea(std::vector<cv::Point_<int>>& points);
  // Whether the centre of a box given as fractions of the image lies inside.
  bool isInArea(const cv::Rect_<float>& box);

  QvPolygon* getArea() { return &area_; }
  RULE_TYPE type() const { return type_; }
  // Left, top, right, bottom of the polygon as fractions of the image size.
  const float* boundingBox() const { return bbox_; }
  int maskWidth();
  int maskHeight();
  // A copy of the mask bytes (empty before the first changeMask), for checks and pictures.
  std::vector<uint8_t> maskCopy();

  // Written by the parameter set of the channel.
  bool enabled_ = true;
  int img_width_ = 1920;
  int img_height_ = 1080;

 private:
  bool lookupCell(float column, float row);  // under mask_mutex_

  RULE_TYPE type_ = RULE_TYPE_DEFAULT;
  QvPolygon area_;
  float bbox_[4] = {0.f, 0.f, 0.f, 0.f};
  std::mutex mask_mutex_;  // guards mask_, mask_width_ and mask_height_
  std::shared_ptr<uint8_t> mask_;
  int mask_width_ = kRuleMaskLongSide1080p;
  int mask_height_ = kRuleMaskShortSide1080p;
};

}  // namespace qvas
