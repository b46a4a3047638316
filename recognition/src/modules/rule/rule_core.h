// Rule geometry: a rule object holds one rule's polygon or line in frame pixels and answers the
// virtual-loop questions (does a box touch the area, does a move cross its edges); the plane
// geometry on integer points behind it.
#pragma once

#include <opencv2/core/types.hpp>

#include <vector>

namespace qvas {

// Which positions of a trajectory a test takes.
enum InputTrajectoryTime : int {
  kTrajectoryFirstAndLast = 0,
  kTrajectoryLastTwo = 1,
};

class EventBase {
 public:
  EventBase();
  void SetPts(const std::vector<cv::Point>& p) { pts = p; }
  // 3 -> 1, 2 -> 2, 1 -> 3, anything else -> 0.
  void SetDirection(int d);
  bool IsInArea(const cv::Rect& r, int, int) const;
  bool IsFlyOverArea(const std::vector<cv::Rect>& rects, int, int, InputTrajectoryTime) const;
  // Line and cross-in-area rules are not used by this system: always false.
  bool IsCrossLine(const std::vector<cv::Point>&, int, int, InputTrajectoryTime) const;
  bool IsCrossInArea(const std::vector<cv::Point>&, int, int, InputTrajectoryTime) const;
  bool IsCrossInArea(const std::vector<cv::Rect>&, int, int, InputTrajectoryTime) const;
  static bool CheckRule() { return false; }

  static int static_event_id;
  int id;
  int direction = 0;
  int kind = 2;  // 1 line, 2 area
  std::vector<cv::Point> pts;
};

namespace GeometryHelper {

class Segment {
 public:
  Segment() = default;
  Segment(const cv::Point& a, const cv::Point& b) : p1(a), p2(b) { updateSegment(); }
  const cv::Point& getP1() const { return p1; }
  const cv::Point& getP2() const { return p2; }
  double len() const { return len_; }
  void setP1(const cv::Point& p) {
    p1 = p;
    updateSegment();
  }
  void setP2(const cv::Point& p) {
    p2 = p;
    updateSegment();
  }
  double updateSegment();
  bool isZeroLen() const { return p1 == p2; }

  cv::Point p1{0, 0}, p2{0, 0};
  int dx = 0, dy = 0;
  double len_ = 0;
};

double Distance(const cv::Point& a, const cv::Point& b);
// Distance from p to the line through s (to p1 when s has zero length).
double Distance(const cv::Point& p, const Segment& s);
double pointToSegmentDisWithDir(const cv::Point& p, const Segment& s);
double Cos(const Segment& a, const Segment& b);  // 0 when either has zero length
bool CrossPoint(const Segment& a, const Segment& b, cv::Point2f& out);  // false for parallel lines

}  // namespace GeometryHelper

bool GH_SegmentCross(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
bool iRadialRightCanCutSegment(int px, int py, int x1, int y1, int x2, int y2);
bool PointOnPolygon(const cv::Point& p, const std::vector<cv::Point>& poly);

}  // namespace qvas
