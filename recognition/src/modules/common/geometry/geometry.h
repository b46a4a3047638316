// Geometry of boxes, points, polygons and directions used by the detectors, plate readers,
// trackers, events and frame operations. Pure functions; image coordinates (x right, y down);
// directions in degrees clockwise from up. Rectangles have exclusive right and bottom edges.
#pragma once

#include <opencv2/core/types.hpp>
#include <opencv2/core/types_c.h>

#include <vector>

// Overlap measures and relations.
float calculateIOU(const cv::Rect& a, const cv::Rect& b);  // -1 when the union is empty
float RectIOU(const cv::Rect& a, const cv::Rect& b);       // 0 without overlap
float RectIOU(const CvRect& a, const CvRect& b);
float rect_iou(const CvRect& a, const CvRect& b);
float rect2fIOU(const cv::Rect_<float>& a, const cv::Rect_<float>& b);
float rect2fSLIOU(const cv::Rect_<float>& a, const cv::Rect_<float>& b);  // share of a covered by b
bool RectACropedRectB(const cv::Rect& a, const cv::Rect& b, cv::Rect& crop);
bool RectACropedRectB(const CvRect& a, const CvRect& b, CvRect* crop);
bool RectACropedRectBwithRate(const cv::Rect& a, const cv::Rect& b, float rate);
bool RectACropedRectBwithRate(const CvRect& a, const CvRect& b, float rate);
bool MixedRectAInRectB(const cv::Rect& a, const cv::Rect& b, float rate);
bool RectAInRectB(const cv::Rect& a, const cv::Rect& b);
bool RectAInRectB(const CvRect& a, const CvRect& b);
bool RectAUnderRectB(const cv::Rect& a, const cv::Rect& b);
bool RectAUnderRectB(const CvRect& a, const CvRect& b);
float rect_max_inner_ratio(const CvRect& a, const CvRect& b, float ex, float ey);
bool calculateUnionRect(const cv::Rect& a, const cv::Rect& b, cv::Rect& out);
cv::Rect_<float> OuterRect(const cv::Rect_<float>& a, const cv::Rect_<float>& b);
float rect2fBottomDis(const cv::Rect_<float>& a, const cv::Rect_<float>& b);
float rect2fCentorDis(const cv::Rect_<float>& a, const cv::Rect_<float>& b);
int get_distence(CvPoint p, CvPoint q);  // squared distance
CvPoint get_rect_min_offset(CvRect a, CvRect b);
CvPoint get_rect_max_offset(CvRect a, CvRect b);

// Box construction and adjustment.
cv::Rect expandRect(const cv::Rect& r, int width, int height);
bool clipRect(CvRect* r, int width, int height);
bool clipRect(cv::Rect& r, int width, int height);
bool Rect2Square(const cv::Rect& r, float scale, int width, int height, cv::Rect& out);
bool Rect2Scale(const cv::Rect& r, float sx, float sy, int width, int height, cv::Rect& out);
bool ExpandPlateRectOversea(const cv::Rect& r, int width, int height, int ex, int ey, cv::Rect& out);
cv::Rect qv_boundingRect(const std::vector<cv::Rect>& rects);
cv::Rect qv_boundingRect(const std::vector<cv::Rect>& rects, int a, int b, bool keep);
cv::Rect getBoundingBox(const std::vector<cv::Point>& points);  // over the first four points
cv::Rect get_poly_bounding_box(std::vector<cv::Point> points);

// Points and polygons.
bool IsPointInPolygon(std::vector<cv::Point> poly, cv::Point p);
bool IsPointInPolygon(const CvPoint* poly, int count, CvPoint p);
bool pointInRegion(CvPoint p, const CvPoint* poly, int count);
bool PointCmp(const cv::Point& a, const cv::Point& b, const cv::Point& center);  // a after b clockwise
void ClockwiseSortPoints(std::vector<cv::Point>& points);
void ClockwiseSortPoints(std::vector<CvPoint>& points);
void ClearRepeatPoints(std::vector<cv::Point>& points);
void ClearRepeatPoints(std::vector<CvPoint>& points);
bool CvPointCmp(CvPoint a, CvPoint b);
int cross(CvPoint a, CvPoint b);
CvPoint CvPointDel(CvPoint a, CvPoint b);
CvPoint get_loop_avg_point(const std::vector<CvPoint>& points);
CvPoint get_loop_avg_point(const CvPoint* points, int count);
int get_loop_top_idx(const CvPoint* points, int count);
int get_loop_bottom_idx(const CvPoint* points, int count);
double cal_poly_area(std::vector<CvPoint>& points);  // convex-hull area, at least 1
double cal_poly_area(const std::vector<cv::Point>& points);
int get_loop_area(const CvPoint* points, int count);
bool GetCrossPoint(CvPoint p1, CvPoint p2, CvPoint q1, CvPoint q2, int& x, int& y);
bool PolygonClip(const std::vector<CvPoint>& p, const std::vector<CvPoint>& q, std::vector<CvPoint>& out);
float poly_area_intersection(std::vector<CvPoint> p, std::vector<CvPoint> q);
float poly_area_intersection(std::vector<cv::Point> p, std::vector<cv::Point> q);
float poly_area_intersection(std::vector<CvPoint> p, const CvPoint* q, int count);
int getMulRectTotalArea(const std::vector<cv::Rect>& rects);
int getMulRectMaxX(const std::vector<cv::Rect>& rects);
std::vector<std::vector<cv::Rect>> clusterRects(const std::vector<cv::Rect>& rects, float thr);
void merge_plate(const std::vector<cv::Rect>& in, std::vector<cv::Rect>& out, int width, int height, float thr,
                 bool keep);

// Polygon zones, allocated with the image library's allocator.
constexpr int kQvPolygonZoneMaxPoints = 16;
struct QvPolygonZone {
  int count;
  CvPoint points[kQvPolygonZoneMaxPoints];
};
struct QvPolygonZoneVector {
  QvPolygonZone** zones;
  int num;
  int reserved;  // 0
};
QvPolygonZone* qvCreatePolygonZone();
QvPolygonZone QvBoundingBox2QvPolygonZone(CvRect rect);
void qvReleasePolygzonZone(QvPolygonZone** zone);
QvPolygonZoneVector* qvCreatePolygonZoneVectory(int n);
void qvReleasePolygonZoneVectory(QvPolygonZoneVector** vec);

// Directions.
float calc_directed_delta_degree(float from, float to);  // signed turn in [-180, 180)
float calc_degree_momentum_add(float m, float cur, float target);
float degree_momentum_add(float m, float cur, float target);
float calc_directed_line_degree(cv::Point2f from, cv::Point2f to);
float calc_chassis_degree(const std::vector<cv::Point>& points);
float calc_chassis_degree(const std::vector<CvPoint>& points);
float calc_chassis_diff_degree(const std::vector<CvPoint>& a, const std::vector<CvPoint>& b);
void trans_chaiss_by_rules(std::vector<cv::Point>& src, std::vector<cv::Point>& dst);
