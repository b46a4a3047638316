// Rule geometry: point in polygon, segment crossing and the rule object's area questions.
#include "rule/rule_core.h"

#include <gtest/gtest.h>

namespace qvas {
namespace {

const std::vector<cv::Point> kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};

TEST(RuleGeometry, PointInPolygonEdgesTable) {
  struct Case {
    cv::Point p;
    bool inside;
  } cases[] = {
      {{5, 5}, true},   {{0, 5}, false},  // the ray from the left edge cuts both vertical edges
      {{10, 5}, true},                    // a crossing at the point's own x counts
      {{5, 0}, true},   {{5, 10}, false}, // lower end of a y span belongs to the edge, upper not
      {{11, 5}, false}, {{-1, 5}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(PointOnPolygon(c.p, kSquare), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_FALSE(PointOnPolygon({0, 0}, {{0, 0}}));
  EXPECT_FALSE(PointOnPolygon({5, 5}, {}));
}

TEST(RuleGeometry, SegmentCrossTable) {
  struct Case {
    int s[8];
    bool cross;
  } cases[] = {
      {{0, 0, 10, 10, 0, 10, 10, 0}, true},  // an X
      {{0, 0, 10, 0, 5, 0, 15, 0}, true},    // collinear and overlapping
      {{0, 0, 4, 4, 6, 6, 10, 10}, false},   // collinear, disjoint, boxes apart
      {{0, 0, 4, 0, 6, 0, 10, 0}, false},
      {{0, 0, 10, 0, 5, 0, 5, 10}, true},    // an endpoint on the other segment
      {{0, 0, 10, 0, 0, 1, 10, 2}, false},
      {{0, 0, 2, 2, 1, 0, 3, 1}, false},     // boxes overlap, no crossing
  };
  for (const auto& c : cases) {
    const int* s = c.s;
    EXPECT_EQ(GH_SegmentCross(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), c.cross)
        << s[0] << "," << s[1] << " " << s[2] << "," << s[3] << " / " << s[4] << "," << s[5] << " " << s[6] << ","
        << s[7];
  }
  // Collinear, disjoint, with overlapping boxes: the segments of a slanted line.
  EXPECT_FALSE(GH_SegmentCross(0, 0, 2, 1, 4, 2, 6, 3));
}

TEST(RuleGeometry, RuleObjectAreaQuestions) {
  EventBase rule;
  rule.SetPts(kSquare);
  EXPECT_TRUE(rule.IsInArea({8, 8, 5, 5}, 0, 0));
  EXPECT_FALSE(rule.IsInArea({20, 20, 5, 5}, 0, 0));
  EventBase small;
  small.SetPts({{40, 40}, {60, 40}, {60, 60}, {40, 60}});
  EXPECT_FALSE(small.IsInArea({0, 0, 100, 100}, 0, 0));  // encloses the area, no corner inside

  EXPECT_FALSE(rule.IsFlyOverArea({{0, 0, 2, 2}}, 0, 0, kTrajectoryFirstAndLast));
  // A move from (2, 8) to (8, 2) touches no edge of the square but crosses its diagonal 0-2.
  EXPECT_TRUE(rule.IsFlyOverArea({{1, 7, 2, 2}, {7, 1, 2, 2}}, 0, 0, kTrajectoryFirstAndLast));
  EXPECT_FALSE(rule.IsFlyOverArea({{20, 20, 2, 2}, {30, 30, 2, 2}}, 0, 0, kTrajectoryFirstAndLast));
  EXPECT_FALSE(rule.IsCrossLine({{0, 0}, {20, 20}}, 0, 0, kTrajectoryLastTwo));

  const int dirs[][2] = {{3, 1}, {2, 2}, {1, 3}, {4, 0}, {0, 0}};
  for (const auto& d : dirs) {
    rule.SetDirection(d[0]);
    EXPECT_EQ(rule.direction, d[1]);
  }
  EventBase next;
  EXPECT_EQ(next.id, small.id + 1);
}

TEST(RuleGeometry, DistancesAndCrossPoint) {
  using namespace GeometryHelper;
  Segment s({0, 0}, {10, 0});
  EXPECT_DOUBLE_EQ(s.len(), 10);
  EXPECT_NEAR(Distance({5, 3}, s), 3, 1e-9);
  EXPECT_NEAR(pointToSegmentDisWithDir({5, 3}, s), 3, 1e-9);
  EXPECT_NEAR(pointToSegmentDisWithDir({5, -3}, s), -3, 1e-9);
  EXPECT_DOUBLE_EQ(Distance({3, 4}, Segment({0, 0}, {0, 0})), 5);
  EXPECT_DOUBLE_EQ(Cos(s, Segment({0, 0}, {0, 5})), 0);
  EXPECT_DOUBLE_EQ(Cos(s, Segment()), 0);
  cv::Point2f p;
  EXPECT_TRUE(CrossPoint(s, Segment({4, -2}, {4, 2}), p));
  EXPECT_EQ(p, cv::Point2f(4, 0));
  EXPECT_FALSE(CrossPoint(s, Segment({0, 1}, {10, 1}), p));
  EXPECT_TRUE(iRadialRightCanCutSegment(0, 5, 10, 0, 10, 10));
  EXPECT_FALSE(iRadialRightCanCutSegment(0, 0, 0, 0, 10, 0));  // horizontal
}

}  // namespace
}  // namespace qvas
