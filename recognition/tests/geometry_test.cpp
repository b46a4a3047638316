#include "common/geometry/geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using R = cv::Rect;

TEST(GeometryOverlap, IouTable) {
  const struct {
    R a, b;
    float iou, rect_iou;
  } cases[] = {
      {R(0, 0, 10, 10), R(5, 0, 10, 10), 1.0f / 3, 1.0f / 3},
      {R(0, 0, 0, 0), R(0, 0, 0, 0), -1.0f, 0.0f},  // empty union
      {R(0, 0, 10, 10), R(20, 20, 5, 5), 0.0f, 0.0f},
      {R(0, 0, 10, 10), R(10, 0, 10, 10), 0.0f, 0.0f},  // touching edges do not overlap
      {R(0, 0, 10, 10), R(0, 0, 10, 10), 1.0f, 1.0f},
      {R(0, 0, 10, 10), R(2, 2, 5, 5), 0.25f, 0.25f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(calculateIOU(c.a, c.b), c.iou) << c.a << c.b;
    EXPECT_FLOAT_EQ(RectIOU(c.a, c.b), c.rect_iou) << c.a << c.b;
    EXPECT_FLOAT_EQ(rect_iou(cvRect(c.a.x, c.a.y, c.a.width, c.a.height), cvRect(c.b.x, c.b.y, c.b.width, c.b.height)),
                    c.rect_iou);
  }
  EXPECT_FLOAT_EQ(rect2fIOU({0, 0, 1, 1}, {0.5f, 0, 1, 1}), 1.0f / 3);
  EXPECT_FLOAT_EQ(rect2fSLIOU({0, 0, 1, 1}, {0.5f, 0, 1, 1}), 0.5f);
  EXPECT_FLOAT_EQ(rect2fIOU({0, 0, 1, 1}, {1, 0, 1, 1}), 0.0f);
}

TEST(GeometryOverlap, RelationsTable) {
  R crop;
  EXPECT_TRUE(RectACropedRectB(R(0, 0, 10, 10), R(5, 3, 10, 10), crop));
  EXPECT_EQ(crop, R(5, 3, 5, 7));
  EXPECT_FALSE(RectACropedRectB(R(0, 0, 10, 10), R(10, 0, 5, 5), crop));
  EXPECT_TRUE(RectACropedRectBwithRate(R(0, 0, 10, 10), R(5, 0, 10, 10), 0.49f));  // 50 > 100 x 0.49
  EXPECT_FALSE(RectACropedRectBwithRate(R(0, 0, 10, 10), R(5, 0, 10, 10), 0.5f));
  EXPECT_TRUE(RectAInRectB(R(2, 2, 5, 5), R(0, 0, 10, 10)));
  EXPECT_TRUE(RectAInRectB(R(0, 0, 10, 10), R(0, 0, 10, 10)));
  EXPECT_FALSE(RectAInRectB(R(2, 2, 9, 5), R(0, 0, 10, 10)));
  EXPECT_TRUE(MixedRectAInRectB(R(5, 0, 10, 10), R(0, 0, 10, 10), 0.4f));
  EXPECT_FALSE(MixedRectAInRectB(R(5, 0, 10, 10), R(0, 0, 10, 10), 0.5f));
  EXPECT_TRUE(RectAUnderRectB(R(2, 5, 6, 10), R(0, 0, 10, 10)));
  EXPECT_FALSE(RectAUnderRectB(R(2, 9, 6, 10), R(0, 0, 10, 10)));  // starts on B's last row
  R u;
  EXPECT_TRUE(calculateUnionRect(R(0, 0, 10, 10), R(20, 5, 5, 10), u));
  EXPECT_EQ(u, R(0, 0, 25, 15));
  EXPECT_FALSE(calculateUnionRect(R(0, 0, 0, 0), R(1, 1, 0, 0), u));
  cv::Rect_<float> o = OuterRect({0, 0, 1, 1}, {2, 3, 1, 1});
  EXPECT_EQ(o, cv::Rect_<float>(0, 0, 3, 4));
  EXPECT_FLOAT_EQ(rect2fCentorDis({0, 0, 2, 2}, {3, 4, 2, 2}), 5.0f);
  EXPECT_FLOAT_EQ(rect2fBottomDis({0, 0, 2, 2}, {3, 4, 2, 2}), 5.0f);
  // The larger box, widened by 50 % on each side, covers the smaller one entirely.
  EXPECT_FLOAT_EQ(rect_max_inner_ratio(cvRect(0, 0, 10, 10), cvRect(12, 0, 3, 4), 0.5f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(rect_max_inner_ratio(cvRect(0, 0, 10, 10), cvRect(12, 0, 4, 4), 0.5f, 0.0f), 0.75f);
  EXPECT_FLOAT_EQ(rect_max_inner_ratio(cvRect(0, 0, 10, 10), cvRect(12, 0, 4, 4), 0.0f, 0.0f), 0.0f);
  EXPECT_EQ(get_distence(cvPoint(1, 2), cvPoint(4, 6)), 25);
  CvPoint mn = get_rect_min_offset(cvRect(0, 0, 10, 10), cvRect(1, 1, 20, 20));
  EXPECT_EQ(mn.x, 1);
  EXPECT_EQ(mn.y, 1);
  CvPoint mx = get_rect_max_offset(cvRect(0, 0, 10, 10), cvRect(1, 1, 20, 20));
  EXPECT_EQ(mx.x, 11);  // bottom-right corners are farthest apart
  EXPECT_EQ(mx.y, 11);
}

TEST(GeometryBoxes, ConstructionTable) {
  EXPECT_EQ(expandRect(R(100, 100, 50, 20), 1920, 1080), R(90, 86, 70, 48));
  EXPECT_EQ(expandRect(R(1900, 1070, 20, 10), 1920, 1080), R(1896, 1063, 1919 - 1896, 1079 - 1063));

  const struct {
    R in;
    R out;
    bool ok;
  } clips[] = {{R(-5, -5, 10, 10), R(0, 0, 5, 5), true},
               {R(100, 0, 10, 10), R(100, 0, 0, 10), false},
               {R(101, 0, 10, 10), R(0, 0, 0, 0), false},
               {R(90, 95, 20, 20), R(90, 95, 10, 5), true},
               {R(-20, 0, 10, 10), R(0, 0, 0, 0), false}};
  for (const auto& c : clips) {
    R r = c.in;
    EXPECT_EQ(clipRect(r, 100, 100), c.ok) << c.in;
    EXPECT_EQ(r, c.out) << c.in;
    CvRect cr = cvRect(c.in.x, c.in.y, c.in.width, c.in.height);
    EXPECT_EQ(clipRect(&cr, 100, 100), c.ok);
    EXPECT_EQ(R(cr.x, cr.y, cr.width, cr.height), c.out);
  }

  R out(1, 2, 3, 4);
  EXPECT_TRUE(Rect2Square(R(100, 100, 40, 20), 1.5f, 1920, 1080, out));
  EXPECT_EQ(out, R(90, 80, 60, 60));
  EXPECT_TRUE(Rect2Square(R(0, 0, 40, 20), 1.5f, 1920, 1080, out));
  EXPECT_EQ(out, R(0, 0, 60, 60));  // pushed back inside
  R untouched(1, 2, 3, 4);
  EXPECT_FALSE(Rect2Square(R(100, 100, 40, 20), 1.5f, 0, 1080, untouched));
  EXPECT_EQ(untouched, R(1, 2, 3, 4));

  EXPECT_TRUE(Rect2Scale(R(100, 100, 50, 20), 1.0f, 2.0f, 1920, 1080, out));
  EXPECT_EQ(out, R(92, 86, 64, 48));
  EXPECT_TRUE(Rect2Scale(R(1900, 0, 50, 20), 1.0f, 1.0f, 1920, 1080, out));
  EXPECT_EQ(out, R(1920 - 64, 0, 64, 32));
  EXPECT_FALSE(Rect2Scale(R(0, 0, 1, 1), 1, 1, 1920, 0, out));

  EXPECT_TRUE(ExpandPlateRectOversea(R(11, 11, 20, 10), 1920, 1080, 4, 3, out));
  EXPECT_EQ(out, R(6, 8, 28, 16));
  EXPECT_TRUE(ExpandPlateRectOversea(R(1, 1, 20, 10), 1920, 1080, 4, 4, out));
  EXPECT_EQ(out, R(0, 0, 26, 16));  // (-2, -2) clipped
}

TEST(GeometryBoxes, ClusteringAndMergingPlates) {
  std::vector<R> boxes = {R(100, 100, 40, 20), R(120, 100, 40, 20), R(140, 100, 40, 20)};
  std::vector<R> expanded;
  for (const auto& b : boxes) expanded.push_back(expandRect(b, 1920, 1080));
  EXPECT_EQ(expanded, (std::vector<R>{R(92, 86, 56, 48), R(112, 86, 56, 48), R(132, 86, 56, 48)}));
  EXPECT_NEAR(calculateIOU(expanded[0], expanded[1]), 0.474, 0.001);
  EXPECT_NEAR(calculateIOU(expanded[0], expanded[2]), 0.167, 0.001);
  auto clusters = clusterRects(expanded, 0.3f);
  ASSERT_EQ(clusters.size(), 2u);  // the third joins no seed although it overlaps the second
  EXPECT_EQ(clusters[0].size(), 2u);
  EXPECT_EQ(clusters[1].size(), 1u);

  std::vector<R> out = {R(1, 1, 1, 1)};
  merge_plate(boxes, out, 1920, 1080, 0.3f, false);
  EXPECT_EQ(out, (std::vector<R>{R(92, 86, 77, 49), R(132, 86, 57, 49)}));
  merge_plate(boxes, out, 1920, 1080, 0.3f, true);
  EXPECT_EQ(out, (std::vector<R>{R(92, 72, 76, 76), R(132, 82, 56, 56)}));

  EXPECT_EQ(qv_boundingRect({R(0, 0, 10, 10), R(5, 20, 10, 10)}), R(0, 0, 15, 30));
  EXPECT_EQ(qv_boundingRect({R(0, 0, 40, 10)}, 2, 1, true), R(0, -4, 40, 20));  // 2:1 around the union
  EXPECT_EQ(getBoundingBox({{5, 5}, {10, 2}, {7, 9}, {1, 4}, {100, 100}}), R(1, 2, 9, 7));
  EXPECT_EQ(get_poly_bounding_box({{5, 5}, {10, 2}, {7, 9}, {1, 4}, {100, 100}}), R(1, 2, 99, 98));
  EXPECT_EQ(get_poly_bounding_box({}), R(0, 0, 0, 0));

  EXPECT_EQ(getMulRectTotalArea({R(0, 0, 10, 10), R(5, 5, 10, 10)}), 175);
  EXPECT_EQ(getMulRectMaxX({R(0, 0, 10, 10), R(5, 5, 10, 10)}), 15);
  EXPECT_EQ(getMulRectTotalArea({R(0, 0, 10, 10), R(0, 0, 10, 10)}), 100);
  EXPECT_EQ(getMulRectTotalArea({R(0, 0, 10, 10), R(20, 0, 10, 10)}), 200);
  EXPECT_EQ(getMulRectTotalArea({}), 0);
  EXPECT_EQ(getMulRectMaxX({}), 0);
}

TEST(GeometryPolygons, PointInPolygonTable) {
  std::vector<cv::Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  std::vector<CvPoint> csq = {cvPoint(0, 0), cvPoint(10, 0), cvPoint(10, 10), cvPoint(0, 10)};
  const struct {
    cv::Point p;
    bool in_polygon;
    bool in_region;
  } cases[] = {{{5, 5}, true, true},   {{0, 0}, true, true},    {{10, 10}, true, false},
               {{0, 5}, true, true},   {{10, 5}, true, false},  {{11, 5}, false, false},
               {{-1, 5}, false, false}, {{5, 10}, false, false}, {{5, -1}, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsPointInPolygon(square, c.p), c.in_polygon) << c.p;
    EXPECT_EQ(IsPointInPolygon(csq.data(), 4, cvPoint(c.p.x, c.p.y)), c.in_polygon) << c.p;
    EXPECT_EQ(pointInRegion(cvPoint(c.p.x, c.p.y), csq.data(), 4), c.in_region) << c.p;
  }
  EXPECT_FALSE(IsPointInPolygon(std::vector<cv::Point>{}, {0, 0}));
}

TEST(GeometryPolygons, ClockwiseOrder) {
  cv::Point c(0, 0);
  std::vector<cv::Point> order = {{0, -5}, {3, -3}, {5, 0}, {0, 5}, {-5, 0}, {-3, -3}};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_TRUE(PointCmp(order[i + 1], order[i], c)) << i;
    EXPECT_FALSE(PointCmp(order[i], order[i + 1], c)) << i;
  }
  EXPECT_TRUE(PointCmp({0, -5}, {0, -2}, c));  // nearer first within a direction
  EXPECT_TRUE(PointCmp(c, {0, -5}, c));        // the centre after the points straight above
  EXPECT_FALSE(PointCmp(c, {1, 0}, c));        // and before every other direction
  EXPECT_FALSE(PointCmp({3, 3}, {3, 3}, c));

  std::vector<cv::Point> v = {{-5, 0}, {5, 0}, {0, 5}, {0, -5}};
  ClockwiseSortPoints(v);
  EXPECT_EQ(v, (std::vector<cv::Point>{{0, -5}, {5, 0}, {0, 5}, {-5, 0}}));

  std::vector<cv::Point> rep = {{1, 1}, {2, 2}, {1, 1}, {3, 3}, {2, 2}};
  ClearRepeatPoints(rep);
  EXPECT_EQ(rep, (std::vector<cv::Point>{{1, 1}, {3, 3}, {2, 2}}));
}

TEST(GeometryPolygons, AreasAndCrossings) {
  EXPECT_DOUBLE_EQ(cal_poly_area(std::vector<cv::Point>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 100);
  EXPECT_DOUBLE_EQ(cal_poly_area(std::vector<cv::Point>{{10, 10}, {0, 0}, {0, 10}, {10, 0}}), 100);
  EXPECT_DOUBLE_EQ(cal_poly_area(std::vector<cv::Point>{{0, 0}, {5, 5}, {10, 10}}), 1);
  EXPECT_DOUBLE_EQ(cal_poly_area(std::vector<cv::Point>{}), 1);
  // An L shape counts with its convex hull.
  EXPECT_DOUBLE_EQ(cal_poly_area(std::vector<cv::Point>{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}), 82);
  CvPoint tri[] = {cvPoint(0, 0), cvPoint(9, 0), cvPoint(0, 9)};
  EXPECT_EQ(get_loop_area(tri, 3), 40);  // 40.5 truncated

  const struct {
    CvPoint p1, p2, q1, q2;
    bool ok;
    int x, y;
  } crossings[] = {
      {cvPoint(0, 0), cvPoint(10, 10), cvPoint(0, 10), cvPoint(10, 0), true, 5, 5},
      {cvPoint(0, 0), cvPoint(0, 1), cvPoint(0, 5), cvPoint(0, 6), true, 0, 3},
      {cvPoint(0, 0), cvPoint(0, 1), cvPoint(1, 5), cvPoint(1, 6), false, 0, 0},
      {cvPoint(0, 0), cvPoint(10, 0), cvPoint(4, 0), cvPoint(20, 0), true, 7, 0},
      {cvPoint(0, 0), cvPoint(10, 5), cvPoint(0, 2), cvPoint(10, 7), false, 0, 0},  // parallel
      {cvPoint(0, 0), cvPoint(10, 10), cvPoint(20, 0), cvPoint(30, 10), false, 0, 0},
  };
  for (const auto& c : crossings) {
    int x = 0, y = 0;
    EXPECT_EQ(GetCrossPoint(c.p1, c.p2, c.q1, c.q2, x, y), c.ok) << c.p1.x << "," << c.p1.y;
    if (c.ok) {
      EXPECT_EQ(x, c.x);
      EXPECT_EQ(y, c.y);
    }
  }

  std::vector<CvPoint> a = {cvPoint(0, 0), cvPoint(10, 0), cvPoint(10, 10), cvPoint(0, 10)};
  std::vector<CvPoint> b = {cvPoint(5, 5), cvPoint(15, 5), cvPoint(15, 15), cvPoint(5, 15)};
  EXPECT_FLOAT_EQ(poly_area_intersection(a, b), 25.0f);
  EXPECT_FLOAT_EQ(poly_area_intersection(a, b.data(), 4), 25.0f);
  std::vector<CvPoint> far = {cvPoint(50, 50), cvPoint(60, 50), cvPoint(60, 60)};
  EXPECT_FLOAT_EQ(poly_area_intersection(a, far), 0.0f);
  std::vector<CvPoint> clip;
  EXPECT_FALSE(PolygonClip(a, {cvPoint(0, 0), cvPoint(1, 1)}, clip));

  CvPoint pts[] = {cvPoint(1, 5), cvPoint(3, 2), cvPoint(-4, 9), cvPoint(2, 2)};
  EXPECT_EQ(get_loop_top_idx(pts, 4), 1);
  EXPECT_EQ(get_loop_bottom_idx(pts, 4), 2);
  CvPoint avg = get_loop_avg_point(pts, 4);
  EXPECT_EQ(avg.x, 0);  // 2 / 4 truncated
  EXPECT_EQ(avg.y, 4);
  EXPECT_EQ(cross(cvPoint(1, 0), cvPoint(0, 1)), 1);
}

TEST(GeometryZones, AllocationAndCorners) {
  QvPolygonZone* z = qvCreatePolygonZone();
  EXPECT_EQ(z->count, 0);
  EXPECT_EQ(z->points[15].x, -1);
  qvReleasePolygzonZone(&z);
  EXPECT_EQ(z, nullptr);
  qvReleasePolygzonZone(&z);
  QvPolygonZone b = QvBoundingBox2QvPolygonZone(cvRect(10, 20, 5, 4));
  EXPECT_EQ(b.count, 4);
  EXPECT_EQ(b.points[2].x, 14);
  EXPECT_EQ(b.points[2].y, 23);
  EXPECT_EQ(b.points[4].x, 0);
  QvPolygonZoneVector* v = qvCreatePolygonZoneVectory(3);
  EXPECT_EQ(v->num, 3);
  EXPECT_EQ(v->zones[2]->points[0].y, -1);
  qvReleasePolygonZoneVectory(&v);
}

TEST(GeometryDirections, AnglesTable) {
  EXPECT_FLOAT_EQ(calc_directed_delta_degree(350, 10), 20);
  EXPECT_FLOAT_EQ(calc_directed_delta_degree(10, 350), -20);
  EXPECT_FLOAT_EQ(calc_directed_delta_degree(0, 180), -180);
  EXPECT_FLOAT_EQ(calc_degree_momentum_add(0.8f, 350, 10), 354);
  EXPECT_FLOAT_EQ(degree_momentum_add(0.5f, 10, 330), 350);
  const struct {
    cv::Point2f to;
    float deg;
  } lines[] = {{{1, -1}, 45}, {{1, 1}, 135}, {{-1, 1}, 225}, {{-1, -1}, 315}, {{0, 5}, 180},
               {{0, -5}, 0},  {{3, 0}, 90},  {{-3, 0}, 270}, {{0, 0}, 0}};
  for (const auto& l : lines) EXPECT_NEAR(calc_directed_line_degree({0, 0}, l.to), l.deg, 1e-4) << l.to;

  EXPECT_FLOAT_EQ(calc_chassis_degree(std::vector<cv::Point>{{0, 0}, {1, 1}, {2, 2}}), 180);
  // Front pair above the rear pair: the vehicle heads up the image.
  std::vector<CvPoint> up = {cvPoint(0, 0), cvPoint(10, 0), cvPoint(10, 20), cvPoint(0, 20)};
  std::vector<CvPoint> right = {cvPoint(20, 0), cvPoint(20, 10), cvPoint(0, 10), cvPoint(0, 0)};
  EXPECT_FLOAT_EQ(calc_chassis_degree(up), 0);
  EXPECT_FLOAT_EQ(calc_chassis_degree(right), 90);
  EXPECT_FLOAT_EQ(calc_chassis_diff_degree(up, right), 90);
  EXPECT_FLOAT_EQ(calc_chassis_diff_degree(up, {cvPoint(0, 0)}), 180);

  std::vector<cv::Point> src = {{0, 0}, {20, 0}, {20, 40}, {0, 40}}, dst = {{7, 7}};
  trans_chaiss_by_rules(src, dst);
  // Centre (10, 20); upper pair pulled by half, lower pair by 0.65.
  EXPECT_EQ(dst, (std::vector<cv::Point>{{7, 7}, {5, 10}, {15, 10}, {14, 27}, {6, 27}}));
}

}  // namespace
