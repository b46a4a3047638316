#include "common/geometry/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/core/core_c.h>

namespace {

int Right(const cv::Rect& r) { return r.x + r.width; }
int Bottom(const cv::Rect& r) { return r.y + r.height; }
cv::Rect ToRect(const CvRect& r) { return cv::Rect(r.x, r.y, r.width, r.height); }
CvRect ToCvRect(const cv::Rect& r) { return cvRect(r.x, r.y, r.width, r.height); }
cv::Point ToPoint(const CvPoint& p) { return cv::Point(p.x, p.y); }
CvPoint ToCvPoint(const cv::Point& p) { return cvPoint(p.x, p.y); }

std::vector<cv::Point> ToPoints(const std::vector<CvPoint>& v) {
  std::vector<cv::Point> out;
  out.reserve(v.size());
  for (const auto& p : v) out.push_back(ToPoint(p));
  return out;
}
std::vector<CvPoint> ToCvPoints(const std::vector<cv::Point>& v) {
  std::vector<CvPoint> out;
  out.reserve(v.size());
  for (const auto& p : v) out.push_back(ToCvPoint(p));
  return out;
}

bool Overlap(const cv::Rect& a, const cv::Rect& b) {
  return a.x < Right(b) && b.x < Right(a) && a.y < Bottom(b) && b.y < Bottom(a);
}

// Round to nearest, ties to even (the default rounding mode).
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

float calculateIOU(const cv::Rect& a, const cv::Rect& b) {
  int iw = std::max(0, std::min(Right(a), Right(b)) - std::max(a.x, b.x));
  int ih = std::max(0, std::min(Bottom(a), Bottom(b)) - std::max(a.y, b.y));
  int inter = iw * ih;
  int uni = a.area() + b.area() - inter;
  if (uni == 0) return -1.0f;
  return static_cast<float>(inter) / static_cast<float>(uni);
}

float RectIOU(const cv::Rect& a, const cv::Rect& b) {
  cv::Rect crop;
  if (!RectACropedRectB(a, b, crop)) return 0.0f;
  int inter = crop.area();
  return static_cast<float>(inter) / static_cast<float>(a.area() + b.area() - inter);
}

float RectIOU(const CvRect& a, const CvRect& b) { return RectIOU(ToRect(a), ToRect(b)); }
float rect_iou(const CvRect& a, const CvRect& b) { return RectIOU(ToRect(a), ToRect(b)); }

namespace {
float Intersection2f(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
  float iw = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  float ih = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (!(iw > 0 && ih > 0)) return 0.0f;
  return iw * ih;
}
}  // namespace

float rect2fIOU(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
  float inter = Intersection2f(a, b);
  if (inter == 0.0f) return 0.0f;
  return inter / (a.width * a.height + b.width * b.height - inter);
}

float rect2fSLIOU(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
  float inter = Intersection2f(a, b);
  if (inter == 0.0f) return 0.0f;
  return inter / (a.width * a.height);
}

bool RectACropedRectB(const cv::Rect& a, const cv::Rect& b, cv::Rect& crop) {
  if (a.x >= Right(b) || b.x >= Right(a) || a.y >= Bottom(b) || b.y >= Bottom(a)) return false;
  int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  crop = cv::Rect(x, y, std::min(Right(a), Right(b)) - x, std::min(Bottom(a), Bottom(b)) - y);
  return true;
}

bool RectACropedRectB(const CvRect& a, const CvRect& b, CvRect* crop) {
  cv::Rect c;
  if (!RectACropedRectB(ToRect(a), ToRect(b), c)) return false;
  if (crop) *crop = ToCvRect(c);
  return true;
}

bool RectACropedRectBwithRate(const cv::Rect& a, const cv::Rect& b, float rate) {
  cv::Rect c;
  if (!RectACropedRectB(a, b, c)) return false;
  return static_cast<float>(c.area()) > static_cast<float>(b.area()) * rate;
}

bool RectACropedRectBwithRate(const CvRect& a, const CvRect& b, float rate) {
  return RectACropedRectBwithRate(ToRect(a), ToRect(b), rate);
}

bool MixedRectAInRectB(const cv::Rect& a, const cv::Rect& b, float rate) {
  if (RectAInRectB(a, b)) return true;
  cv::Rect c;
  if (!RectACropedRectB(a, b, c)) return false;
  return static_cast<float>(c.area()) > static_cast<float>(a.area()) * rate;
}

bool RectAInRectB(const cv::Rect& a, const cv::Rect& b) {
  return Overlap(a, b) && a.x >= b.x && Right(a) <= Right(b) && a.y >= b.y && Bottom(a) <= Bottom(b);
}
bool RectAInRectB(const CvRect& a, const CvRect& b) { return RectAInRectB(ToRect(a), ToRect(b)); }

bool RectAUnderRectB(const cv::Rect& a, const cv::Rect& b) {
  return a.x < Right(b) && b.x < Right(a) && b.x < a.x && Right(a) < Right(b) && b.y < a.y && a.y < Bottom(b) - 1 &&
         Bottom(b) < Bottom(a);
}
bool RectAUnderRectB(const CvRect& a, const CvRect& b) { return RectAUnderRectB(ToRect(a), ToRect(b)); }

float rect_max_inner_ratio(const CvRect& ca, const CvRect& cb, float ex, float ey) {
  cv::Rect a = ToRect(ca), b = ToRect(cb);
  const cv::Rect& big = a.area() > b.area() ? a : b;
  const cv::Rect& small = a.area() > b.area() ? b : a;
  int left = big.x - RoundEven(static_cast<float>(big.width) * ex);
  int right = left + big.width + RoundEven(2 * ex * static_cast<float>(big.width));
  int ow = std::min(right, Right(small)) - std::max(left, small.x);
  if (ow <= 0) return 0.0f;
  int top = big.y - RoundEven(static_cast<float>(big.height) * ey);
  int bottom = top + big.height + RoundEven(2 * ey * static_cast<float>(big.height));
  int oh = std::min(bottom, Bottom(small)) - std::max(top, small.y);
  if (oh <= 0) return 0.0f;
  return static_cast<float>(ow * oh) / static_cast<float>(small.area());
}

bool calculateUnionRect(const cv::Rect& a, const cv::Rect& b, cv::Rect& out) {
  if (calculateIOU(a, b) < 0) return false;
  int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  out = cv::Rect(x, y, std::max(Right(a), Right(b)) - x, std::max(Bottom(a), Bottom(b)) - y);
  return true;
}

cv::Rect_<float> OuterRect(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
  float x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  return cv::Rect_<float>(x, y, std::max(a.x + a.width, b.x + b.width) - x,
                          std::max(a.y + a.height, b.y + b.height) - y);
}

float rect2fCentorDis(const cv::Rect_<float>& a, const cv::Rect_<float>& b) {
  float dx = (a.x + a.width / 2) - (b.x + b.width / 2);
  float dy = (a.y + a.height / 2) - (b.y + b.height / 2);
  return static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

float rect2fBottomDis(const cv::Rect_<float>& a, const cv::Rect_<float>& b) { return rect2fCentorDis(a, b); }

int get_distence(CvPoint p, CvPoint q) { return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y); }

namespace {
CvPoint CornerOffset(const CvRect& a, const CvRect& b, bool want_max) {
  CvPoint ca[4] = {cvPoint(a.x, a.y), cvPoint(a.x + a.width, a.y), cvPoint(a.x + a.width, a.y + a.height),
                   cvPoint(a.x, a.y + a.height)};
  CvPoint cb[4] = {cvPoint(b.x, b.y), cvPoint(b.x + b.width, b.y), cvPoint(b.x + b.width, b.y + b.height),
                   cvPoint(b.x, b.y + b.height)};
  int best = 0, best_d = get_distence(ca[0], cb[0]);
  for (int i = 1; i < 4; ++i) {
    int d = get_distence(ca[i], cb[i]);
    if (want_max ? d > best_d : d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return cvPoint(cb[best].x - ca[best].x, cb[best].y - ca[best].y);
}
}  // namespace

CvPoint get_rect_min_offset(CvRect a, CvRect b) { return CornerOffset(a, b, false); }
CvPoint get_rect_max_offset(CvRect a, CvRect b) { return CornerOffset(a, b, true); }

cv::Rect expandRect(const cv::Rect& r, int width, int height) {
  int px = RoundEven(r.width * 0.4 * 0.5);
  int py = RoundEven(r.height * 1.4 * 0.5);
  int left = std::max(0, r.x - px), top = std::max(0, r.y - py);
  int right = std::min(width - 1, r.x + r.width + px), bottom = std::min(height - 1, r.y + r.height + py);
  return cv::Rect(left, top, right - left, bottom - top);
}

bool clipRect(cv::Rect& r, int width, int height) {
  if (r.x > width || r.y > height || r.x + r.width < 0 || r.y + r.height < 0) r = cv::Rect(0, 0, 0, 0);
  int right = r.x + r.width, bottom = r.y + r.height;
  if (r.x < 0) {
    r.x = 0;
    r.width = right;
  }
  if (r.y < 0) {
    r.y = 0;
    r.height = bottom;
  }
  if (right > width) r.width = width - r.x;
  if (bottom > height) r.height = height - r.y;
  return r.width > 0 && r.height > 0;
}

bool clipRect(CvRect* r, int width, int height) {
  if (!r) return false;
  cv::Rect c = ToRect(*r);
  bool ok = clipRect(c, width, height);
  *r = ToCvRect(c);
  return ok;
}

bool Rect2Square(const cv::Rect& r, float scale, int width, int height, cv::Rect& out) {
  if (width == 0 || height == 0) return false;
  int cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  int side = static_cast<int>(scale * static_cast<float>(std::max(r.width, r.height)));
  side = std::min(side, std::min(width, height));
  int half = side / 2;
  int left = std::max(0, cx - half) - std::max(0, cx + half - width);
  int top = std::max(0, cy - half) - std::max(0, cy + half - height);
  out = cv::Rect(left / 2 * 2, top / 2 * 2, side, side);
  return true;
}

namespace {
// One axis of Rect2Scale: the new size (a multiple of 16 within `limit`) and its start.
void ScaleAxis(int start, int size, float s, int limit, int* out_start, int* out_size) {
  int c = start + size / 2;
  int n = static_cast<int>(static_cast<float>(size) * s);
  n = (n + 15) / 16 * 16;
  n = std::min(n, limit);
  n = n / 16 * 16;
  int lo = c - n / 2;
  int v = lo / 2 * 2;
  if (lo < 0) v = 0;
  if (c + n / 2 > limit) v = limit - n;
  *out_start = v;
  *out_size = n;
}
}  // namespace

bool Rect2Scale(const cv::Rect& r, float sx, float sy, int width, int height, cv::Rect& out) {
  if (width == 0 || height == 0) return false;
  ScaleAxis(r.x, r.width, sx, width, &out.x, &out.width);
  ScaleAxis(r.y, r.height, sy, height, &out.y, &out.height);
  return true;
}

bool ExpandPlateRectOversea(const cv::Rect& r, int width, int height, int ex, int ey, cv::Rect& out) {
  if (width == 0 || height == 0) return false;
  out = cv::Rect((r.x - ex) / 2 * 2, (r.y - ey) / 2 * 2, r.width + 2 * ex, r.height + 2 * ey);
  clipRect(out, width, height);
  return true;
}

namespace {
struct Bounds {
  int minx, miny, maxr, maxb;
};
Bounds UnionBounds(const std::vector<cv::Rect>& rects) {
  Bounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& r : rects) {
    b.minx = std::min(b.minx, r.x);
    b.miny = std::min(b.miny, r.y);
    b.maxr = std::max(b.maxr, Right(r));
    b.maxb = std::max(b.maxb, Bottom(r));
  }
  return b;
}
}  // namespace

cv::Rect qv_boundingRect(const std::vector<cv::Rect>& rects) {
  if (rects.empty()) return cv::Rect();
  Bounds b = UnionBounds(rects);
  return cv::Rect(b.minx, b.miny, b.maxr - b.minx, b.maxb - b.miny);
}

cv::Rect qv_boundingRect(const std::vector<cv::Rect>& rects, int a, int bb, bool keep) {
  if (rects.empty()) return cv::Rect();
  Bounds b = UnionBounds(rects);
  if (!keep || a <= 0 || bb <= 0) return cv::Rect(b.minx, b.miny, b.maxr - b.minx + 1, b.maxb - b.miny + 1);
  int w0 = b.maxr - b.minx, h0 = b.maxb - b.miny;
  float s = std::max(static_cast<float>(w0) / a, static_cast<float>(h0) / bb);
  int width = static_cast<int>(a * s), height = static_cast<int>(bb * s);
  return cv::Rect((b.maxr + b.minx - width + 1) / 2, (b.maxb + b.miny - height + 1) / 2, width, height);
}

cv::Rect getBoundingBox(const std::vector<cv::Point>& points) {
  size_t n = std::min<size_t>(points.size(), 4);
  if (n == 0) return cv::Rect();
  int minx = points[0].x, maxx = points[0].x, miny = points[0].y, maxy = points[0].y;
  for (size_t i = 1; i < n; ++i) {
    minx = std::min(minx, points[i].x);
    maxx = std::max(maxx, points[i].x);
    miny = std::min(miny, points[i].y);
    maxy = std::max(maxy, points[i].y);
  }
  return cv::Rect(minx, miny, maxx - minx, maxy - miny);
}

cv::Rect get_poly_bounding_box(std::vector<cv::Point> points) {
  if (points.empty()) return cv::Rect(0, 0, 0, 0);
  int minx = points[0].x, maxx = points[0].x, miny = points[0].y, maxy = points[0].y;
  for (const auto& p : points) {
    minx = std::min(minx, p.x);
    maxx = std::max(maxx, p.x);
    miny = std::min(miny, p.y);
    maxy = std::max(maxy, p.y);
  }
  return cv::Rect(minx, miny, maxx - minx, maxy - miny);
}

bool IsPointInPolygon(const CvPoint* poly, int n, CvPoint p) {
  if (!poly || n <= 0) return false;
  bool result = false;
  int j = n - 1;
  for (int i = 0; i < n; ++i) {
    const CvPoint& pi = poly[i];
    const CvPoint& pj = poly[j];
    if ((p.x == pi.x && p.y == pi.y) || (p.x == pj.x && p.y == pj.y)) return true;
    if ((pi.y > p.y && pj.y <= p.y) || (pi.y <= p.y && pj.y > p.y)) {
      float xc = (static_cast<float>(pj.x) - static_cast<float>(pi.x)) *
                     (static_cast<float>(p.y) - static_cast<float>(pi.y)) /
                     (static_cast<float>(pj.y) - static_cast<float>(pi.y)) +
                 static_cast<float>(pi.x);
      float px = static_cast<float>(p.x);
      if (px < xc)
        result = !result;
      else if (px == xc)
        return true;
    }
    j = i;
  }
  return result;
}

bool IsPointInPolygon(std::vector<cv::Point> poly, cv::Point p) {
  std::vector<CvPoint> c = ToCvPoints(poly);
  return IsPointInPolygon(c.data(), static_cast<int>(c.size()), ToCvPoint(p));
}

bool pointInRegion(CvPoint p, const CvPoint* poly, int n) {
  if (!poly || n <= 0) return false;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const CvPoint& a = poly[i];
    const CvPoint& b = poly[(i + 1) % n];
    if (a.y == b.y) continue;
    if (std::min(a.y, b.y) <= p.y && p.y < std::max(a.y, b.y)) {
      double x = static_cast<double>(p.y - a.y) * (b.x - a.x) / (b.y - a.y) + a.x;
      if (p.x < x) ++count;
    }
  }
  return count % 2 == 1;
}

namespace {
// Rank of a point's direction from the centre: points straight up first, then the centre,
// then every other direction (right half, then left half).
int DirectionGroup(const cv::Point& p, const cv::Point& c) {
  int dx = p.x - c.x, dy = p.y - c.y;
  if (dx == 0 && dy < 0) return 0;
  if (dx == 0 && dy == 0) return 1;
  if (dx > 0) return 2;
  return 3;  // left of the vertical, or straight down
}
int64_t Dist2(const cv::Point& p, const cv::Point& c) {
  int64_t dx = p.x - c.x, dy = p.y - c.y;
  return dx * dx + dy * dy;
}
}  // namespace

bool PointCmp(const cv::Point& a, const cv::Point& b, const cv::Point& c) {
  int ga = DirectionGroup(a, c), gb = DirectionGroup(b, c);
  if (ga != gb) return ga > gb;
  if (ga == 1) return false;
  if (ga == 0) return Dist2(a, c) > Dist2(b, c);
  int64_t det = static_cast<int64_t>(a.x - c.x) * (b.y - c.y) - static_cast<int64_t>(a.y - c.y) * (b.x - c.x);
  if (det < 0) return true;
  if (det > 0) return false;
  return Dist2(a, c) > Dist2(b, c);
}

void ClockwiseSortPoints(std::vector<cv::Point>& v) {
  if (v.empty()) return;
  double sx = 0, sy = 0;
  for (const auto& p : v) {
    sx += p.x;
    sy += p.y;
  }
  int n = static_cast<int>(v.size());
  cv::Point c(static_cast<int>(sx) / n, static_cast<int>(sy) / n);
  for (int round = 0; round < n - 1; ++round)
    for (int j = 0; j < n - 1 - round; ++j)
      if (PointCmp(v[j], v[j + 1], c)) std::swap(v[j], v[j + 1]);
}

void ClockwiseSortPoints(std::vector<CvPoint>& v) {
  std::vector<cv::Point> p = ToPoints(v);
  ClockwiseSortPoints(p);
  v = ToCvPoints(p);
}

void ClearRepeatPoints(std::vector<cv::Point>& v) {
  std::vector<cv::Point> out;
  for (size_t i = 0; i < v.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < v.size() && !later; ++j) later = v[j] == v[i];
    if (!later) out.push_back(v[i]);
  }
  v.swap(out);
}

void ClearRepeatPoints(std::vector<CvPoint>& v) {
  std::vector<cv::Point> p = ToPoints(v);
  ClearRepeatPoints(p);
  v = ToCvPoints(p);
}

bool CvPointCmp(CvPoint a, CvPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }
int cross(CvPoint a, CvPoint b) { return a.x * b.y - a.y * b.x; }
CvPoint CvPointDel(CvPoint a, CvPoint b) { return cvPoint(a.x - b.x, a.y - b.y); }

CvPoint get_loop_avg_point(const CvPoint* points, int count) {
  if (!points || count <= 0) return cvPoint(0, 0);
  int sx = 0, sy = 0;
  for (int i = 0; i < count; ++i) {
    sx += points[i].x;
    sy += points[i].y;
  }
  return cvPoint(sx / count, sy / count);
}

CvPoint get_loop_avg_point(const std::vector<CvPoint>& points) {
  return get_loop_avg_point(points.data(), static_cast<int>(points.size()));
}

int get_loop_top_idx(const CvPoint* points, int count) {
  if (!points || count <= 1) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (points[i].y < points[best].y) best = i;
  return best;
}

int get_loop_bottom_idx(const CvPoint* points, int count) {
  if (!points || count <= 1) return 0;
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (points[i].y > points[best].y) best = i;
  return best;
}

double cal_poly_area(std::vector<CvPoint>& points) {
  std::vector<CvPoint> p = points;
  std::sort(p.begin(), p.end(), CvPointCmp);
  int n = static_cast<int>(p.size());
  std::vector<CvPoint> h;
  auto turn = [&](const CvPoint& q) {
    return cross(CvPointDel(h[h.size() - 1], h[h.size() - 2]), CvPointDel(q, h[h.size() - 2]));
  };
  for (int i = 0; i < n; ++i) {
    while (h.size() >= 2 && turn(p[i]) <= 0) h.pop_back();
    h.push_back(p[i]);
  }
  size_t t = h.size();
  for (int i = n - 2; i >= 0; --i) {
    while (h.size() > t && turn(p[i]) <= 0) h.pop_back();
    h.push_back(p[i]);
  }
  if (n >= 2) h.pop_back();
  double area = 0;
  for (size_t k = 1; k + 1 < h.size(); ++k)
    area += cross(CvPointDel(h[k], h[0]), CvPointDel(h[k + 1], h[0]));
  area *= 0.5;
  return area < 1 ? 1 : area;
}

double cal_poly_area(const std::vector<cv::Point>& points) {
  std::vector<CvPoint> p = ToCvPoints(points);
  return cal_poly_area(p);
}

int get_loop_area(const CvPoint* points, int count) {
  std::vector<CvPoint> p;
  if (points && count > 0) p.assign(points, points + count);
  return static_cast<int>(cal_poly_area(p));
}

namespace {
int32_t Side(const CvPoint& a, const CvPoint& b, const CvPoint& p) {
  // 32-bit arithmetic that wraps instead of overflowing.
  uint32_t v = static_cast<uint32_t>(p.y - b.y) * static_cast<uint32_t>(a.x) +
               static_cast<uint32_t>(b.x) * static_cast<uint32_t>(a.y - p.y) +
               static_cast<uint32_t>(b.y - a.y) * static_cast<uint32_t>(p.x);
  return static_cast<int32_t>(v);
}
bool SameSignNotBothZero(int32_t a, int32_t b) { return ((a < 0) == (b < 0)) && !(a == 0 && b == 0); }
int MiddleOfFour(int a, int b, int c, int d) {
  int v[4] = {a, b, c, d};
  std::sort(v, v + 4);
  return (v[1] + v[2] + 1) >> 1;
}
}  // namespace

bool GetCrossPoint(CvPoint p1, CvPoint p2, CvPoint q1, CvPoint q2, int& x, int& y) {
  if (p1.x == p2.x && q1.x == q2.x) {
    if (p1.x != q1.x) return false;
    x = p1.x;
    y = MiddleOfFour(p1.y, p2.y, q1.y, q2.y);
    return true;
  }
  if (p1.y == p2.y && p2.y == q1.y && q1.y == q2.y) {
    y = p1.y;
    x = MiddleOfFour(p1.x, p2.x, q1.x, q2.x);
    return true;
  }
  if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
      std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
    return false;
  if (SameSignNotBothZero(Side(p1, p2, q1), Side(p1, p2, q2))) return false;
  if (SameSignNotBothZero(Side(q1, q2, p1), Side(q1, q2, p2))) return false;
  int64_t d = static_cast<int64_t>(p1.x - p2.x) * (q1.y - q2.y) - static_cast<int64_t>(p1.y - p2.y) * (q1.x - q2.x);
  if (d == 0) return false;
  int64_t g = static_cast<int64_t>(p1.x) * p2.y - static_cast<int64_t>(p2.x) * p1.y;
  int64_t f = static_cast<int64_t>(q1.x) * q2.y - static_cast<int64_t>(q2.x) * q1.y;
  x = static_cast<int>((static_cast<int64_t>(q1.x - q2.x) * g - static_cast<int64_t>(p1.x - p2.x) * f) / d);
  y = static_cast<int>((static_cast<int64_t>(q1.y - q2.y) * g - static_cast<int64_t>(p1.y - p2.y) * f) / d);
  return true;
}

bool PolygonClip(const std::vector<CvPoint>& p, const std::vector<CvPoint>& q, std::vector<CvPoint>& out) {
  if (p.size() < 3 || q.size() < 3) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    const CvPoint& a = p[i];
    const CvPoint& b = p[(i + 1) % p.size()];
    for (size_t j = 0; j < q.size(); ++j) {
      int x, y;
      if (GetCrossPoint(a, b, q[j], q[(j + 1) % q.size()], x, y)) out.push_back(cvPoint(x, y));
    }
  }
  for (const auto& pt : p)
    if (IsPointInPolygon(q.data(), static_cast<int>(q.size()), pt)) out.push_back(pt);
  for (const auto& pt : q)
    if (IsPointInPolygon(p.data(), static_cast<int>(p.size()), pt)) out.push_back(pt);
  if (out.empty()) return false;
  ClockwiseSortPoints(out);
  ClearRepeatPoints(out);
  return true;
}

float poly_area_intersection(std::vector<CvPoint> p, std::vector<CvPoint> q) {
  std::vector<CvPoint> out;
  if (!PolygonClip(p, q, out)) return 0.0f;
  return static_cast<float>(cal_poly_area(out));
}

float poly_area_intersection(std::vector<cv::Point> p, std::vector<cv::Point> q) {
  return poly_area_intersection(ToCvPoints(p), ToCvPoints(q));
}

float poly_area_intersection(std::vector<CvPoint> p, const CvPoint* q, int count) {
  std::vector<CvPoint> qv;
  if (q && count > 0) qv.assign(q, q + count);
  return poly_area_intersection(std::move(p), std::move(qv));
}

namespace {
struct Edge {
  int x1, x2, y, type;  // type 0 top, 1 bottom
};
struct EdgePoint {
  int x, type;  // type 0 opening, 1 closing
};

// Sweeps the union of the boxes from the bottom up; calls `row(height, covered)` per band.
template <class F>
void SweepUnion(const std::vector<cv::Rect>& rects, F row) {
  std::vector<Edge> edges;
  for (const auto& r : rects) {
    edges.push_back({r.x, r.x + r.width, r.y, 0});
    edges.push_back({r.x, r.x + r.width, r.y + r.height, 1});
  }
  std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y > b.y; });
  std::vector<Edge> active;
  for (size_t j = 0; j + 1 < edges.size(); ++j) {
    const Edge& e = edges[j];
    if (e.type == 1) {
      active.push_back(e);
    } else {
      for (auto it = active.begin(); it != active.end(); ++it)
        if (it->x1 == e.x1 && it->x2 == e.x2) {
          active.erase(it);
          break;
        }
    }
    std::vector<EdgePoint> pts;
    for (const auto& a : active) {
      pts.push_back({a.x1, 0});
      pts.push_back({a.x2, 1});
    }
    std::stable_sort(pts.begin(), pts.end(), [](const EdgePoint& a, const EdgePoint& b) { return a.x < b.x; });
    int d = 0, counter = 0;
    for (size_t k = 0; k < pts.size(); ++k) {
      if (counter > 0) d += pts[k].x - pts[k - 1].x;
      counter += pts[k].type == 0 ? 1 : -1;
    }
    row(e.y - edges[j + 1].y, d);
  }
}
}  // namespace

int getMulRectTotalArea(const std::vector<cv::Rect>& rects) {
  int total = 0;
  SweepUnion(rects, [&](int h, int d) { total += h * d; });
  return total;
}

int getMulRectMaxX(const std::vector<cv::Rect>& rects) {
  int best = 0;
  SweepUnion(rects, [&](int, int d) { best = std::max(best, d); });
  return best;
}

std::vector<std::vector<cv::Rect>> clusterRects(const std::vector<cv::Rect>& rects, float thr) {
  std::vector<std::vector<cv::Rect>> clusters;
  std::vector<bool> visited(rects.size(), false);
  for (size_t i = 0; i < rects.size(); ++i) {
    if (visited[i]) continue;
    visited[i] = true;
    std::vector<cv::Rect> cluster{rects[i]};
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if (!visited[j] && calculateIOU(rects[i], rects[j]) > thr) {
        cluster.push_back(rects[j]);
        visited[j] = true;
      }
    }
    clusters.push_back(std::move(cluster));
  }
  return clusters;
}

void merge_plate(const std::vector<cv::Rect>& in, std::vector<cv::Rect>& out, int width, int height, float thr,
                 bool keep) {
  out.clear();
  std::vector<cv::Rect> expanded;
  for (const auto& r : in) expanded.push_back(expandRect(r, width, height));
  for (const auto& c : clusterRects(expanded, thr)) out.push_back(qv_boundingRect(c, 1, 1, keep));
}

QvPolygonZone* qvCreatePolygonZone() {
  QvPolygonZone* z = static_cast<QvPolygonZone*>(cvAlloc(sizeof(QvPolygonZone)));
  z->count = 0;
  for (auto& p : z->points) p = cvPoint(-1, -1);
  return z;
}

QvPolygonZone QvBoundingBox2QvPolygonZone(CvRect r) {
  QvPolygonZone z;
  z.count = 4;
  for (auto& p : z.points) p = cvPoint(0, 0);
  z.points[0] = cvPoint(r.x, r.y);
  z.points[1] = cvPoint(r.x + r.width - 1, r.y);
  z.points[2] = cvPoint(r.x + r.width - 1, r.y + r.height - 1);
  z.points[3] = cvPoint(r.x, r.y + r.height - 1);
  return z;
}

void qvReleasePolygzonZone(QvPolygonZone** zone) {
  if (!zone || !*zone) return;
  cvFree_(*zone);
  *zone = nullptr;
}

QvPolygonZoneVector* qvCreatePolygonZoneVectory(int n) {
  if (n < 0) n = 0;
  QvPolygonZoneVector* v = static_cast<QvPolygonZoneVector*>(cvAlloc(sizeof(QvPolygonZoneVector)));
  v->zones = static_cast<QvPolygonZone**>(cvAlloc(sizeof(QvPolygonZone*) * (n > 0 ? n : 1)));
  for (int i = 0; i < n; ++i) v->zones[i] = qvCreatePolygonZone();
  v->num = n;
  v->reserved = 0;
  return v;
}

void qvReleasePolygonZoneVectory(QvPolygonZoneVector** vec) {
  if (!vec || !*vec) return;
  QvPolygonZoneVector* v = *vec;
  for (int i = 0; i < v->num; ++i)
    if (v->zones[i]) cvFree_(v->zones[i]);
  cvFree_(v->zones);
  cvFree_(v);
}

float calc_directed_delta_degree(float from, float to) {
  float d = to - from;
  if (d >= 180) return d - 360;
  if (d < -180) return d + 360;
  return d;
}

float calc_degree_momentum_add(float m, float cur, float target) {
  float r = static_cast<float>(static_cast<double>(cur) +
                               (1.0 - static_cast<double>(m)) * calc_directed_delta_degree(cur, target));
  if (r < 0) r += 360;
  if (r >= 360) r -= 360;
  return r;
}

float degree_momentum_add(float m, float cur, float target) { return calc_degree_momentum_add(m, cur, target); }

float calc_directed_line_degree(cv::Point2f from, cv::Point2f to) {
  float dx = to.x - from.x, dy = to.y - from.y;
  if (dy == 0) return dx > 0 ? 90.0f : (dx < 0 ? 270.0f : 0.0f);
  float q = -dx / dy;
  float a = static_cast<float>(std::atan(static_cast<double>(q)) * 180.0 / M_PI);
  if (dy > 0) return a + 180;
  if (dx >= 0) return a;
  return a + 360;
}

float calc_chassis_degree(const std::vector<cv::Point>& p) {
  if (p.size() != 4) return 180.0f;
  cv::Point2f front((p[0].x + p[1].x) * 0.5f, (p[0].y + p[1].y) * 0.5f);
  cv::Point2f back((p[2].x + p[3].x) * 0.5f, (p[2].y + p[3].y) * 0.5f);
  return calc_directed_line_degree(back, front);
}

float calc_chassis_degree(const std::vector<CvPoint>& p) { return calc_chassis_degree(ToPoints(p)); }

float calc_chassis_diff_degree(const std::vector<CvPoint>& a, const std::vector<CvPoint>& b) {
  if (a.size() != 4 || b.size() != 4) return 180.0f;
  return std::fabs(calc_directed_delta_degree(calc_chassis_degree(a), calc_chassis_degree(b)));
}

void trans_chaiss_by_rules(std::vector<cv::Point>& src, std::vector<cv::Point>& dst) {
  if (src.size() < 4) return;
  int cx = (src[0].x + src[1].x + src[2].x + src[3].x) / 4;
  int cy = (src[0].y + src[1].y + src[2].y + src[3].y) / 4;
  bool upper01 = src[0].y + src[1].y < src[2].y + src[3].y;
  float f01 = upper01 ? 0.5f : 0.65f, f23 = upper01 ? 0.65f : 0.5f;
  for (int i = 0; i < 4; ++i) {
    float f = i < 2 ? f01 : f23;
    const cv::Point& p = src[i];
    dst.push_back(cv::Point(p.x + RoundEven(static_cast<float>(cx - p.x) * f),
                            p.y + RoundEven(static_cast<float>(cy - p.y) * f)));
  }
}
