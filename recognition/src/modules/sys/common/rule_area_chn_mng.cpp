#include "sys/common/rule_area_chn_mng.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/timing/debug_log_printer.h"
#include "sys/common/alg_utils.h"

namespace qvas {

namespace {

int PointCount(const QvPolygon& p) { return std::min(std::max(p.num, 0), kQvPolygonMaxPoints); }

// Mask cells are kept within this distance of the mask so that the filler's 16.16 fixed-point
// edge walk cannot overflow, whatever the polygon.
constexpr float kMaxCellCoord = 16383.f;

}  // namespace

RuleAreaChnMng::RuleAreaChnMng() { std::memset(&area_, 0, sizeof(area_)); }

RuleAreaChnMng::~RuleAreaChnMng() {}

void RuleAreaChnMng::setArea(RULE_TYPE type, QvPolygon polygon) {
  ALG_WARN("rule init type %d", static_cast<int>(type));
  type_ = type;
  area_ = polygon;
  bbox_[0] = 0.f;
  bbox_[1] = 0.f;
  bbox_[2] = 1.f;
  bbox_[3] = 1.f;
  const int n = PointCount(area_);
  if (n != 0) {
    int min_x = img_width_, min_y = img_height_, max_x = 0, max_y = 0;
    for (int i = 0; i < n; ++i) {
      min_x = std::min(min_x, area_.points[i].x);
      min_y = std::min(min_y, area_.points[i].y);
      max_x = std::max(max_x, area_.points[i].x);
      max_y = std::max(max_y, area_.points[i].y);
    }
    const float w = static_cast<float>(img_width_);
    const float h = static_cast<float>(img_height_);
    bbox_[0] = static_cast<float>(min_x) / w;
    bbox_[1] = static_cast<float>(min_y) / h;
    bbox_[2] = static_cast<float>(max_x) / w;
    bbox_[3] = static_cast<float>(max_y) / h;
  }
  changeMask();
}

void RuleAreaChnMng::changeMask() {
  const int w = img_width_;
  const int h = img_height_;
  std::lock_guard<std::mutex> lock(mask_mutex_);
  if (w == 1920 && h == 1080) {
    mask_width_ = kRuleMaskLongSide1080p;
    mask_height_ = kRuleMaskShortSide1080p;
  } else if (w == 1080 && h == 1920) {
    mask_width_ = kRuleMaskShortSide1080p;
    mask_height_ = kRuleMaskLongSide1080p;
  } else if (w > h) {
    mask_width_ = kRuleMaskLongSideOther;
    mask_height_ = kRuleMaskShortSideOther;
  } else if (w < h) {
    mask_width_ = kRuleMaskShortSideOther;
    mask_height_ = kRuleMaskLongSideOther;
  } else {
    ALG_WARN("changeMask current img_wh(%d,%d) not support", w, h);
  }
  const size_t bytes = static_cast<size_t>(mask_width_) * static_cast<size_t>(mask_height_);
  mask_.reset();
  mask_.reset(new uint8_t[bytes], std::default_delete<uint8_t[]>());
  ALG_WARN("mask change");
  std::memset(mask_.get(), 0, bytes);

  const float sx = static_cast<float>(mask_width_) / static_cast<float>(w);
  const float sy = static_cast<float>(mask_height_) / static_cast<float>(h);
  const int n = PointCount(area_);
  QvPoint cells[kQvPolygonMaxPoints];
  for (int i = 0; i < n; ++i) {
    // Nearest cell, ties to even (the default rounding mode).
    const float cx = std::nearbyint(static_cast<float>(area_.points[i].x) * sx);
    const float cy = std::nearbyint(static_cast<float>(area_.points[i].y) * sy);
    // A zero or negative image size gives no usable cell; keep the conversion defined.
    cells[i].x = std::isfinite(cx) ? static_cast<int32_t>(std::max(-kMaxCellCoord, std::min(cx, kMaxCellCoord))) : 0;
    cells[i].y = std::isfinite(cy) ? static_cast<int32_t>(std::max(-kMaxCellCoord, std::min(cy, kMaxCellCoord))) : 0;
    ALG_WARN("[%d, %d]", cells[i].x, cells[i].y);
  }
  qvFillPolyC1(mask_.get(), mask_width_, mask_height_, cells, n, 255);
}

bool RuleAreaChnMng::lookupCell(float column, float row) {
  if (!(column >= 0.f) || !(row >= 0.f)) return false;
  const int c = static_cast<int>(column);
  const int r = static_cast<int>(row);
  if (c >= mask_width_ || r >= mask_height_) return false;
  if (mask_.get()[c + mask_width_ * r] != 0) {
    ALG_DEBUG("rect in area %d %d", c, r);
    return true;
  }
  ALG_DEBUG("rect out area");
  return false;
}

bool RuleAreaChnMng::isInArea(const cv::Point_<float>& p) {
  std::lock_guard<std::mutex> lock(mask_mutex_);
  if (!mask_) {
    ALG_ERROR("rule area is not init");
    return false;
  }
  if (!(p.x >= 0.f && p.x < 1.f && p.y >= 0.f && p.y < 1.f)) return false;
  return lookupCell(static_cast<float>(mask_width_) * p.x, static_cast<float>(mask_height_) * p.y);
}

bool RuleAreaChnMng::isInArea(const cv::Point_<int>& q) {
  const cv::Point_<float> p(static_cast<float>(q.x) / static_cast<float>(img_width_),
                            static_cast<float>(q.y) / static_cast<float>(img_height_));
  return isInArea(p);
}

bool RuleAreaChnMng::isInArea(std::vector<cv::Point_<int>>& points) {
  if (points.empty()) return false;
  // Summed wide so that many far-out points cannot overflow.
  int64_t sx = 0, sy = 0;
  for (const cv::Point_<int>& q : points) {
    sx += q.x;
    sy += q.y;
  }
  const float n = static_cast<float>(points.size());
  const cv::Point_<float> p(static_cast<float>(sx) / static_cast<float>(img_width_) / n,
                            static_cast<float>(sy) / static_cast<float>(img_height_) / n);
  return isInArea(p);
}

bool RuleAreaChnMng::isInArea(const cv::Rect_<float>& b) {
  std::lock_guard<std::mutex> lock(mask_mutex_);
  if (!mask_) {
    ALG_ERROR("rule area is not init");
    return false;
  }
  if (static_cast<double>(b.width) < 1e-9 && static_cast<double>(b.height) < 1e-9) {
    ALG_ERROR("rect(%f,%f,%f,%f) illegal, check isInArea failed", b.x, b.y, b.width, b.height);
    return false;
  }
  const float column = ((b.x + b.width) + b.x) * 0.5f * static_cast<float>(mask_width_);
  const float row = ((b.y + b.height) + b.y) * 0.5f * static_cast<float>(mask_height_);
  return lookupCell(column, row);
}

int RuleAreaChnMng::maskWidth() {
  std::lock_guard<std::mutex> lock(mask_mutex_);
  return mask_width_;
}

int RuleAreaChnMng::maskHeight() {
  std::lock_guard<std::mutex> lock(mask_mutex_);
  return mask_height_;
}

std::vector<uint8_t> RuleAreaChnMng::maskCopy() {
  std::lock_guard<std::mutex> lock(mask_mutex_);
  if (!mask_) return {};
  const uint8_t* m = mask_.get();
  return std::vector<uint8_t>(m, m + static_cast<size_t>(mask_width_) * mask_height_);
}

}  // namespace qvas
