#include "rule/rule_core.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/timing/debug_log_printer.h"

namespace qvas {

int EventBase::static_event_id = 0;

EventBase::EventBase() : id(static_event_id++) {}

void EventBase::SetDirection(int d) { direction = d == 3 ? 1 : d == 2 ? 2 : d == 1 ? 3 : 0; }

bool EventBase::IsInArea(const cv::Rect& r, int, int) const {
  const cv::Point corners[4] = {{r.x, r.y},
                                {r.x + r.width - 1, r.y + r.height - 1},
                                {r.x + r.width - 1, r.y},
                                {r.x, r.y + r.height - 1}};
  if (pts.size() >= 4)
    ALG_INFO("[%d %d],[%d %d],[%d %d],[%d %d]", pts[0].x, pts[0].y, pts[1].x, pts[1].y, pts[2].x, pts[2].y, pts[3].x,
             pts[3].y);
  for (const auto& c : corners)
    if (PointOnPolygon(c, pts)) return true;
  return false;
}

bool EventBase::IsFlyOverArea(const std::vector<cv::Rect>& rects, int, int, InputTrajectoryTime) const {
  if (rects.size() < 2) return false;
  const cv::Point c0(rects[0].x + rects[0].width / 2, rects[0].y + rects[0].height / 2);
  const cv::Point c1(rects[1].x + rects[1].width / 2, rects[1].y + rects[1].height / 2);
  for (size_t i = 0; i < pts.size(); ++i)
    for (size_t j = i + 1; j < pts.size(); ++j)
      if (GH_SegmentCross(pts[i].x, pts[i].y, pts[j].x, pts[j].y, c0.x, c0.y, c1.x, c1.y)) return true;
  return false;
}

bool EventBase::IsCrossLine(const std::vector<cv::Point>&, int, int, InputTrajectoryTime) const {
  if (!CheckRule()) return false;
  return false;
}
bool EventBase::IsCrossInArea(const std::vector<cv::Point>&, int, int, InputTrajectoryTime) const {
  if (!CheckRule()) return false;
  return false;
}
bool EventBase::IsCrossInArea(const std::vector<cv::Rect>&, int, int, InputTrajectoryTime) const {
  if (!CheckRule()) return false;
  return false;
}

namespace GeometryHelper {

double Segment::updateSegment() {
  dx = p2.x - p1.x;
  dy = p2.y - p1.y;
  len_ = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  return len_;
}

double Distance(const cv::Point& a, const cv::Point& b) {
  const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

double Distance(const cv::Point& p, const Segment& s) {
  if (s.isZeroLen()) return Distance(p, s.p1);
  const double d1 = Distance(s.p1, p), d2 = Distance(s.p2, p), d0 = Distance(s.p1, s.p2);
  const double h = (d0 + d1 + d2) / 2;
  // Rounding can make the product slightly negative for a point on the line.
  const double prod = std::max(0.0, h * (h - d1) * (h - d2) * (h - d0));
  return 2 * std::sqrt(prod) / d0;
}

double pointToSegmentDisWithDir(const cv::Point& p, const Segment& s) {
  const double d = Distance(p, s);
  const double side = static_cast<double>(p.y - s.p1.y) * s.dx - static_cast<double>(p.x - s.p1.x) * s.dy;
  return side > 0 ? d : -d;
}

double Cos(const Segment& a, const Segment& b) {
  if (a.len_ == 0 || b.len_ == 0) return 0;
  return (static_cast<double>(a.dx) * b.dx + static_cast<double>(a.dy) * b.dy) / (a.len_ * b.len_);
}

bool CrossPoint(const Segment& a, const Segment& b, cv::Point2f& out) {
  const int64_t den = static_cast<int64_t>(a.dx) * b.dy - static_cast<int64_t>(a.dy) * b.dx;
  if (den == 0) return false;
  const double t = (static_cast<double>(b.p1.x - a.p1.x) * b.dy - static_cast<double>(b.p1.y - a.p1.y) * b.dx) /
                   static_cast<double>(den);
  out.x = static_cast<float>(a.p1.x + std::lround(t * a.dx));
  out.y = static_cast<float>(a.p1.y + std::lround(t * a.dy));
  return true;
}

}  // namespace GeometryHelper

namespace {
struct Pt {
  int x, y;
};
bool OnSegment(Pt a, Pt s1, Pt s2) {
  if (a.x < std::min(s1.x, s2.x) || a.x > std::max(s1.x, s2.x) || a.y < std::min(s1.y, s2.y) ||
      a.y > std::max(s1.y, s2.y))
    return false;
  return static_cast<int64_t>(a.x - s1.x) * (s1.y - s2.y) == static_cast<int64_t>(a.y - s1.y) * (s1.x - s2.x);
}
// Cross product in 32-bit arithmetic that wraps instead of overflowing.
int32_t Cross32(Pt o, Pt a, Pt b) {
  const uint32_t v = static_cast<uint32_t>(a.x - o.x) * static_cast<uint32_t>(b.y - o.y) -
                     static_cast<uint32_t>(a.y - o.y) * static_cast<uint32_t>(b.x - o.x);
  return static_cast<int32_t>(v);
}
}  // namespace

bool GH_SegmentCross(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  if (std::max(x1, x2) < std::min(x3, x4) || std::max(x3, x4) < std::min(x1, x2) ||
      std::max(y1, y2) < std::min(y3, y4) || std::max(y3, y4) < std::min(y1, y2))
    return false;
  const Pt a{x1, y1}, b{x2, y2}, c{x3, y3}, d{x4, y4};
  if (OnSegment(a, c, d) || OnSegment(b, c, d) || OnSegment(c, a, b) || OnSegment(d, a, b)) return true;
  const int32_t c1 = Cross32(a, b, c), c2 = Cross32(a, b, d);
  if (c1 == 0 || c2 == 0 || (c1 > 0) == (c2 > 0)) return false;
  const int32_t c3 = Cross32(c, d, a), c4 = Cross32(c, d, b);
  if (c3 == 0 || c4 == 0 || (c3 > 0) == (c4 > 0)) return false;
  return true;
}

bool iRadialRightCanCutSegment(int px, int py, int x1, int y1, int x2, int y2) {
  if (x1 < px && x2 < px) return false;
  if (!((y1 <= py && py < y2) || (y2 <= py && py < y1))) return false;
  if (x1 == x2) return x1 >= px;
  if (x1 < x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (y1 == y2) return false;
  const int64_t x = x2 + (static_cast<int64_t>(py - y2) * (x1 - x2)) / (y1 - y2);
  return x >= px;
}

bool PointOnPolygon(const cv::Point& p, const std::vector<cv::Point>& poly) {
  const size_t n = poly.size();
  if (n < 2) return false;
  int count = 0;
  for (size_t i = 0; i + 1 < n; ++i)
    if (iRadialRightCanCutSegment(p.x, p.y, poly[i].x, poly[i].y, poly[i + 1].x, poly[i + 1].y)) ++count;
  const bool closing = iRadialRightCanCutSegment(p.x, p.y, poly[0].x, poly[0].y, poly[n - 1].x, poly[n - 1].y);
  return closing != (count % 2 == 1);
}

}  // namespace qvas
