#include "qv_draw/qv_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace SAL {

namespace {

inline bool Inside(int x, int y, int w, int h) { return x >= 0 && y >= 0 && x < w && y < h; }

// A row of n chevrons pointing at the start point, drawn with `line`.
template <class LineFn>
void Arrow(LineFn&& line, int x0, int y0, int x1, int y1, int head, int count, int min_spacing,
           bool shaft) {
  const int64_t dx = static_cast<int64_t>(x0) - x1;
  const int64_t dy = static_cast<int64_t>(y0) - y1;
  const int len = iFastSqrt(dy * dy + dx * dx);
  const int g = std::min(head, len);
  int n = count;
  int spacing = n > 0 ? (len - g) / n : 0;
  if (spacing < min_spacing) {
    spacing = min_spacing;
    n = min_spacing > 0 ? (len - g + min_spacing - 1) / min_spacing : 0;
  }
  if (shaft) line(QVPoint{x0, y0}, QVPoint{x1, y1});
  const float k = static_cast<float>(g) / static_cast<float>(len);
  const float a = static_cast<float>(dy);
  const float b = static_cast<float>(dx);
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) * static_cast<float>(spacing) / static_cast<float>(len);
    const QVPoint p{static_cast<int>(static_cast<float>(x0) - t * b),
                    static_cast<int>(static_cast<float>(y0) - t * a)};
    const QVPoint l{static_cast<int>(static_cast<float>(p.x) + k * (a - b) + 0.5f),
                    static_cast<int>(static_cast<float>(p.y) + k * (-a - b) + 0.5f)};
    const QVPoint r{static_cast<int>(static_cast<float>(p.x) + k * (-a - b) + 0.5f),
                    static_cast<int>(static_cast<float>(p.y) + k * (b - a) + 0.5f)};
    line(p, l);
    line(p, r);
  }
}

// Clip, default corner length, optional outline, then four L-shaped corners by pixel writes.
template <class PutFn>
void CornerPixels(PutFn&& put, int W, int H, int x, int y, int w, int h, int corner_len,
                  int thickness, bool outline) {
  if (iqvClipRect(W, H, &x, &y, &w, &h) < 0) return;
  const int L = corner_len > 0 ? corner_len : (std::min(w, h) + 3) / 4;
  if (outline) {
    for (int c = x; c < x + w; ++c) {
      put(c, y);
      put(c, y + h - 1);
    }
    for (int r = y + 1; r < y + h - 1; ++r) {
      put(x, r);
      put(x + w - 1, r);
    }
  }
  const int arm = std::max(L, thickness);
  const int t = std::max(1, thickness > L ? thickness - 1 : thickness);
  auto fill = [&](int x0, int y0, int cw, int ch) {
    for (int r = y0; r < y0 + ch; ++r)
      for (int c = x0; c < x0 + cw; ++c) put(c, r);
  };
  const int right = x + w;
  const int bottom = y + h;
  fill(x, y, arm, t);
  fill(x, y, t, arm);
  fill(right - arm, y, arm, t);
  fill(right - t, y, t, arm);
  fill(x, bottom - t, arm, t);
  fill(x, bottom - arm, t, arm);
  fill(right - arm, bottom - t, arm, t);
  fill(right - t, bottom - arm, t, arm);
}

// The eight bracket lines (and optional black joins) of the YUV formats.
template <class LineFn>
void CornerLines(LineFn&& line, int W, int H, int x, int y, int w, int h, int L, int g,
                 bool join) {
  if (iqvClipRect(W, H, &x, &y, &w, &h) < 0) return;
  if (L <= 0) L = (std::min(w, h) + 3) / 4;
  if (g <= 0) g = 1;
  const int t = 2 * g;
  auto seg = [&](int ax, int ay, int bx, int by, int th, bool luma_black) {
    line(QVPoint{ax, ay}, QVPoint{bx, by}, th, luma_black);
  };
  seg(x, y, x + L, y, t, false);
  seg(x, y, x, y + L, t, false);
  seg(x + w, y, x + w - L, y, t, false);
  seg(x + w - t, y, x + w - t, y + L, t, false);
  seg(x + w, y + h - t, x + w - L, y + h - t, t, false);
  seg(x + w - t, y + h, x + w - t, y + h - L, t, false);
  seg(x, y + h - t, x + L, y + h - t, t, false);
  seg(x, y + h, x, y + h - L, t, false);
  if (join) {
    seg(x + L, y, x + w - L, y, g, true);
    seg(x, y + h - L, x, y + L, g, true);
    seg(x + w - g, y + L, x + w - g, y + h - L, g, true);
    seg(x + w - L, y + h - g, x + L, y + h - g, g, true);
  }
}

const uint8_t kBlack[3] = {0, 128, 128};

}  // namespace

void iqvRunLine(uint8_t* plane, int width, int height, int row_step, int pixel_step, QVPoint p1,
                QVPoint p2, uint8_t value, int thickness) {
  if (plane == nullptr || width <= 0 || height <= 0) return;
  if ((p1.x == 0 && p1.y == 0 && p2.x == 0 && p2.y == 0) || p1.x < 0 || p1.y < 0 || p2.x < 0 ||
      p2.y < 0) {
    std::printf("invalid param: p1: [%d, %d], p2: [%d, %d]\n", p1.x, p1.y, p2.x, p2.y);
    return;
  }
  if (thickness < 1) thickness = 1;
  auto put = [&](int x, int y) {
    if (Inside(x, y, width, height))
      plane[static_cast<size_t>(y) * row_step + static_cast<size_t>(x) * pixel_step] = value;
  };
  if (p1.x == p2.x) {
    for (int y = std::min(p1.y, p2.y); y <= std::max(p1.y, p2.y) && y < height; ++y)
      for (int t = 0; t < thickness && p1.x + t < width; ++t) put(p1.x + t, y);
    return;
  }
  if (p1.y == p2.y) {
    for (int x = std::min(p1.x, p2.x); x <= std::max(p1.x, p2.x) && x < width; ++x)
      for (int t = 0; t < thickness && p1.y + t < height; ++t) put(x, p1.y + t);
    return;
  }
  const int adx = std::abs(p2.x - p1.x);
  const int ady = std::abs(p2.y - p1.y);
  const bool x_major = adx >= ady;
  if ((x_major && p1.x > p2.x) || (!x_major && p1.y > p2.y)) std::swap(p1, p2);
  // The run goes down and sideways, away from the line's direction of travel.
  const bool together = (p2.x - p1.x) * (p2.y - p1.y) > 0;
  const int side = together ? -1 : 1;
  const int major = x_major ? adx : ady;
  const int minor = x_major ? ady : adx;
  const int minor_sign = x_major ? (p2.y > p1.y ? 1 : -1) : (p2.x > p1.x ? 1 : -1);
  int x = p1.x;
  int y = p1.y;
  int e = 2 * minor - major;
  for (int i = 0; i <= major && x < width; ++i) {
    for (int t = 0; t < thickness; ++t) {
      const int rx = x + side * t;
      const int ry = y + t;
      if (ry >= height || rx >= width || rx < 0) break;
      put(rx, ry);
    }
    if (e >= 0) {
      if (x_major) y += minor_sign;
      else x += minor_sign;
      e += 2 * (minor - major);
    } else {
      e += 2 * minor;
    }
    if (x_major) ++x;
    else ++y;
  }
}

int iqvClipRect(int W, int H, int* x, int* y, int* w, int* h) {
  if (*x < 0) {
    *w += *x;
    *x = 2;
  }
  if (*y < 0) {
    *h += *y;
    *y = 2;
  }
  if (*w <= 0 || *h <= 0 || *x >= W || *y >= H) return -1;
  if (*x + *w >= W) *w = W - *x - 2;
  if (*y + *h >= H) *h = H - *y - 2;
  if (*w <= 0 || *h <= 0) return -1;
  return 1;
}

// ---- semi-planar 4:2:0 ----

void qvLineYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, QVPoint p1,
                    QVPoint p2, const uint8_t* yuv, uint8_t chroma, int thickness) {
  if (yuv == nullptr) return;
  auto even = [](int c) { return (c + 1) / 2 * 2; };
  auto half = [](int c) { return (c + 1) / 2; };
  iqvRunLine(y_plane, width, height, width, 1, QVPoint{even(p1.x), even(p1.y)},
             QVPoint{even(p2.x), even(p2.y)}, yuv[0], thickness);
  if (chroma == 0 || uv_plane == nullptr) return;
  const QVPoint c1{half(p1.x), half(p1.y)};
  const QVPoint c2{half(p2.x), half(p2.y)};
  iqvRunLine(uv_plane, width / 2, height / 2, width, 2, c1, c2, yuv[1], thickness / 2);
  iqvRunLine(uv_plane + 1, width / 2, height / 2, width, 2, c1, c2, yuv[2], thickness / 2);
}

void qvRectangleYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, int x,
                         int y, int w, int h, const uint8_t* yuv, uint8_t chroma, int thickness) {
  if (iqvClipRect(width, height, &x, &y, &w, &h) < 0 || w < 2 || h < 2) return;
  auto line = [&](int ax, int ay, int bx, int by) {
    qvLineYUV420SP(y_plane, uv_plane, width, height, QVPoint{ax, ay}, QVPoint{bx, by}, yuv, chroma,
                   thickness);
  };
  line(x, y, x + w, y);
  line(x + w, y, x + w, y + h + thickness);
  line(x + w, y + h, x, y + h);
  line(x, y + h, x, y);
}

void qvQuadrangleYUV(uint8_t* y_plane, uint8_t* uv_plane, int width, int height,
                     const std::vector<QVPoint>& p, const uint8_t* yuv, uint8_t chroma,
                     int thickness, QVPointDirection direction) {
  if (p.size() < 4) {
    std::printf("not quadranglen\n");
    return;
  }
  auto line = [&](QVPoint a, QVPoint b) {
    qvLineYUV420SP(y_plane, uv_plane, width, height, a, b, yuv, chroma, thickness);
  };
  const int t = thickness;
  if (direction == QV_POINT_DIRECTION_0) {
    line(p[0], p[1]);
    line(QVPoint{p[1].x - t, p[1].y}, QVPoint{p[2].x - t, p[2].y});
    line(QVPoint{p[2].x, p[2].y - t}, QVPoint{p[3].x, p[3].y - t});
    line(p[3], p[0]);
  } else if (direction == QV_POINT_DIRECTION_1) {
    line(p[0], p[1]);
    line(QVPoint{p[1].x, p[1].y - t}, QVPoint{p[2].x, p[2].y - t});
    line(QVPoint{p[2].x - t, p[2].y}, QVPoint{p[3].x - t, p[3].y});
    line(p[3], p[0]);
  }
}

void qvArrowYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height, int x0, int y0,
                     int x1, int y1, int head, int count, int min_spacing, bool shaft,
                     const uint8_t* yuv, uint8_t chroma, int thickness) {
  Arrow([&](QVPoint a, QVPoint b) {
    qvLineYUV420SP(y_plane, uv_plane, width, height, a, b, yuv, chroma, thickness);
  }, x0, y0, x1, y1, head, count, min_spacing, shaft);
}

void qvRectCornerYUV420SP(uint8_t* y_plane, uint8_t* uv_plane, int width, int height,
                          int /*stride*/, int x, int y, int w, int h, const uint8_t* yuv,
                          int corner_len, int thickness, bool join) {
  CornerLines([&](QVPoint a, QVPoint b, int th, bool black) {
    qvLineYUV420SP(y_plane, uv_plane, width, height, a, b, black ? kBlack : yuv, black ? 0 : 1,
                   th);
  }, width, height, x, y, w, h, corner_len, thickness, join);
}

// ---- planar 4:2:0 ----

void qvLineYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
               QVPoint p1, QVPoint p2, const uint8_t* yuv, uint8_t chroma, int thickness) {
  if (yuv == nullptr) return;
  iqvRunLine(y_plane, width, height, width, 1, p1, p2, yuv[0], thickness);
  if (chroma == 0 || u_plane == nullptr || v_plane == nullptr) return;
  const QVPoint c1{p1.x / 2, p1.y / 2};
  const QVPoint c2{p2.x / 2, p2.y / 2};
  iqvRunLine(u_plane, width / 2, height / 2, width / 2, 1, c1, c2, yuv[1], thickness / 2);
  iqvRunLine(v_plane, width / 2, height / 2, width / 2, 1, c1, c2, yuv[2], thickness / 2);
}

void qvFillRectYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                   int x, int y, int w, int h, const uint8_t* yuv) {
  if (y_plane == nullptr || yuv == nullptr) return;
  const int x0 = std::max(x, 0);
  const int y0 = std::max(y, 0);
  const int x1 = std::min(x + w, width);
  const int y1 = std::min(y + h, height);
  if (x1 <= x0 || y1 <= y0) return;
  for (int r = y0; r < y1; ++r) {
    std::memset(y_plane + static_cast<size_t>(r) * width + x0, yuv[0], x1 - x0);
    if (r % 2 != 0 || u_plane == nullptr || v_plane == nullptr) continue;
    const size_t at = (static_cast<size_t>(x0) + static_cast<size_t>(r) * width / 2) / 2;
    const int n = std::min((x1 - x0) / 2, width / 2 - x0 / 2);
    if (n <= 0) continue;
    std::memset(u_plane + at, yuv[1], n);
    std::memset(v_plane + at, yuv[2], n);
  }
}

void qvRectangleYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                    int x, int y, int w, int h, const uint8_t* yuv, uint8_t chroma, int thickness) {
  if (iqvClipRect(width, height, &x, &y, &w, &h) < 0 || w < 2 || h < 2) return;
  if (thickness <= 0) {
    qvFillRectYUV(y_plane, chroma ? u_plane : nullptr, v_plane, width, height, x, y, w, h, yuv);
    return;
  }
  auto line = [&](int ax, int ay, int bx, int by) {
    qvLineYUV(y_plane, u_plane, v_plane, width, height, QVPoint{ax, ay}, QVPoint{bx, by}, yuv,
              chroma, thickness);
  };
  line(x, y, x + w, y);
  line(x + w, y, x + w, y + h);
  line(x + w, y + h, x, y + h);
  line(x, y + h, x, y);
}

void qvArrowYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                int x0, int y0, int x1, int y1, int head, int count, int min_spacing, bool shaft,
                const uint8_t* yuv, uint8_t chroma, int thickness) {
  Arrow([&](QVPoint a, QVPoint b) {
    qvLineYUV(y_plane, u_plane, v_plane, width, height, a, b, yuv, chroma, thickness);
  }, x0, y0, x1, y1, head, count, min_spacing, shaft);
}

void qvRectCornerYUV(uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane, int width, int height,
                     int /*stride*/, int x, int y, int w, int h, const uint8_t* yuv,
                     int corner_len, int thickness, bool join) {
  CornerLines([&](QVPoint a, QVPoint b, int th, bool black) {
    qvLineYUV(y_plane, u_plane, v_plane, width, height, a, b, black ? kBlack : yuv, black ? 0 : 1,
              th);
  }, width, height, x, y, w, h, corner_len, thickness, join);
}

// ---- packed 4:2:2 ----

namespace {

// Byte positions of Y (pixel step 2), U and V (pixel step 4) in a packed 4:2:2 row.
void PackedLine(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                int y_at, int u_at, int v_at, bool luma, bool u, bool v, int thickness) {
  if (pic == nullptr || yuv == nullptr) return;
  const int row = 2 * width;
  if (luma) iqvRunLine(pic + y_at, width, height, row, 2, p1, p2, yuv[0], thickness);
  const QVPoint c1{p1.x / 2, p1.y};
  const QVPoint c2{p2.x / 2, p2.y};
  if (u) iqvRunLine(pic + u_at, width / 2, height, row, 4, c1, c2, yuv[1], thickness);
  if (v) iqvRunLine(pic + v_at, width / 2, height, row, 4, c1, c2, yuv[2], thickness);
}

template <class LineFn>
void InsetRectangle(LineFn&& line, int width, int height, int x, int y, int w, int h, int t) {
  if (iqvClipRect(width, height, &x, &y, &w, &h) < 0 || w < 2 || h < 2) return;
  line(QVPoint{x, y}, QVPoint{x + w, y});
  line(QVPoint{x + w - t, y}, QVPoint{x + w - t, y + h});
  line(QVPoint{x + w, y + h - t}, QVPoint{x, y + h - t});
  line(QVPoint{x, y + h}, QVPoint{x, y});
}

}  // namespace

void qvLineYUYV(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                uint8_t chroma, int thickness) {
  PackedLine(pic, width, height, p1, p2, yuv, 0, 1, 3, true, chroma, chroma, thickness);
}

void qvLineUYVY(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                uint8_t chroma, int thickness) {
  PackedLine(pic, width, height, p1, p2, yuv, 1, 0, 2, true, chroma, chroma, thickness);
}

void qvLineUYVYX(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* yuv,
                 uint8_t flags, int thickness) {
  PackedLine(pic, width, height, p1, p2, yuv, 1, 0, 2, flags & 4, flags & 2, flags & 1,
             thickness);
}

void qvRectangleYUYV(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                     const uint8_t* yuv, uint8_t chroma, int thickness) {
  InsetRectangle([&](QVPoint a, QVPoint b) {
    qvLineYUYV(pic, width, height, a, b, yuv, chroma, thickness);
  }, width, height, x, y, w, h, thickness);
}

void qvRectangleUYVY(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                     const uint8_t* yuv, uint8_t chroma, int thickness) {
  InsetRectangle([&](QVPoint a, QVPoint b) {
    qvLineUYVY(pic, width, height, a, b, yuv, chroma, thickness);
  }, width, height, x, y, w, h, thickness);
}

void qvArrowYUYV(uint8_t* pic, int width, int height, int x0, int y0, int x1, int y1, int head,
                 int count, int min_spacing, bool shaft, const uint8_t* yuv, uint8_t chroma,
                 int thickness) {
  Arrow([&](QVPoint a, QVPoint b) { qvLineYUYV(pic, width, height, a, b, yuv, chroma, thickness); },
        x0, y0, x1, y1, head, count, min_spacing, shaft);
}

void qvArrowUYVY(uint8_t* pic, int width, int height, int x0, int y0, int x1, int y1, int head,
                 int count, int min_spacing, bool shaft, const uint8_t* yuv, uint8_t chroma,
                 int thickness) {
  Arrow([&](QVPoint a, QVPoint b) { qvLineUYVY(pic, width, height, a, b, yuv, chroma, thickness); },
        x0, y0, x1, y1, head, count, min_spacing, shaft);
}

void qvRectCornerYUYV(uint8_t* pic, int width, int height, int /*stride*/, int x, int y, int w,
                      int h, const uint8_t* yuv, int corner_len, int thickness, bool join) {
  CornerLines([&](QVPoint a, QVPoint b, int th, bool black) {
    qvLineYUYV(pic, width, height, a, b, black ? kBlack : yuv, black ? 0 : 1, th);
  }, width, height, x, y, w, h, corner_len, thickness, join);
}

void qvRectCornerUYVY(uint8_t* pic, int width, int height, int /*stride*/, int x, int y, int w,
                      int h, const uint8_t* yuv, int corner_len, int thickness, bool join) {
  CornerLines([&](QVPoint a, QVPoint b, int th, bool black) {
    qvLineUYVY(pic, width, height, a, b, black ? kBlack : yuv, black ? 0 : 1, th);
  }, width, height, x, y, w, h, corner_len, thickness, join);
}

void qvCleanUYVY(uint8_t* pic, int width, int height, int stride, const uint8_t* yuv) {
  if (pic == nullptr || yuv == nullptr || stride < 2 * (width / 2) * 2) return;
  const uint8_t word[4] = {yuv[1], yuv[0], yuv[2], yuv[0]};
  for (int r = 0; r < height; ++r)
    for (int i = 0; i < width / 2; ++i)
      std::memcpy(pic + static_cast<size_t>(r) * stride + 4 * i, word, 4);
}

// ---- 24-bit RGB ----

void qvLineRGB(uint8_t* pic, int width, int height, QVPoint p1, QVPoint p2, const uint8_t* rgb,
               int thickness) {
  if (pic == nullptr || rgb == nullptr) return;
  for (int c = 0; c < 3; ++c)
    iqvRunLine(pic + c, width, height, 3 * width, 3, p1, p2, rgb[c], thickness);
}

void qvRactangleRGB(uint8_t* pic, int width, int height, int x, int y, int w, int h,
                    const uint8_t* rgb, int thickness) {
  if (iqvClipRect(width, height, &x, &y, &w, &h) < 0 || w <= 1 || h <= 1) return;
  auto line = [&](int ax, int ay, int bx, int by) {
    qvLineRGB(pic, width, height, QVPoint{ax, ay}, QVPoint{bx, by}, rgb, thickness);
  };
  line(x, y, x + w, y);
  line(x + w, y, x + w, y + h);
  line(x + w, y + h, x, y + h);
  line(x, y + h, x, y);
}

// ---- single-pixel clipped lines ----

namespace {

// Moves both end points onto the picture along the line; false when it misses the picture.
bool ClipLine(int W, int H, QVPoint* a, QVPoint* b) {
  if ((a->x < 0 && b->x < 0) || (a->x >= W && b->x >= W) || (a->y < 0 && b->y < 0) ||
      (a->y >= H && b->y >= H))
    return false;
  auto clip_x = [&](QVPoint* p, const QVPoint& q, int edge) {
    if (q.x == p->x) return;
    p->y = static_cast<int>(p->y + static_cast<int64_t>(q.y - p->y) * (edge - p->x) / (q.x - p->x));
    p->x = edge;
  };
  auto clip_y = [&](QVPoint* p, const QVPoint& q, int edge) {
    if (q.y == p->y) return;
    p->x = static_cast<int>(p->x + static_cast<int64_t>(q.x - p->x) * (edge - p->y) / (q.y - p->y));
    p->y = edge;
  };
  for (QVPoint* p : {a, b}) {
    const QVPoint& q = (p == a) ? *b : *a;
    if (p->x < 0) clip_x(p, q, 0);
    else if (p->x >= W) clip_x(p, q, W - 1);
  }
  for (QVPoint* p : {a, b}) {
    const QVPoint& q = (p == a) ? *b : *a;
    if (p->y < 0) clip_y(p, q, 0);
    else if (p->y >= H) clip_y(p, q, H - 1);
  }
  return true;
}

template <class PutFn>
void Bresenham(QVPoint a, QVPoint b, PutFn&& put) {
  const int dx = std::abs(b.x - a.x);
  const int dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1;
  const int sy = a.y < b.y ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    put(a.x, a.y);
    if (a.x == b.x && a.y == b.y) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      a.x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      a.y += sy;
    }
  }
}

}  // namespace

void iqvLine(uint8_t* pic, int width, int height, int stride, int pixel_size, QVPoint p1,
             QVPoint p2, const uint8_t* color) {
  if (pic == nullptr || color == nullptr || width <= 0 || height <= 0) return;
  if (pixel_size != 1 && pixel_size != 3 && pixel_size != 4) return;
  if (!ClipLine(width, height, &p1, &p2)) return;
  const uint32_t word = static_cast<uint32_t>(color[0]) << 16 |
                        static_cast<uint32_t>(pixel_size == 1 ? 0 : color[1]) << 8 |
                        (pixel_size == 1 ? 0 : color[2]);
  Bresenham(p1, p2, [&](int x, int y) {
    if (!Inside(x, y, width, height)) return;
    uint8_t* at = pic + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pixel_size;
    if (pixel_size == 1) *at = color[0];
    else if (pixel_size == 3) std::memcpy(at, color, 3);
    else std::memcpy(at, &word, 4);
  });
}

void iqvLine1(uint8_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
              uint8_t value) {
  iqvLine(pic, width, height, stride, 1, p1, p2, &value);
}

void cqvLine1CH(uint8_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
                QvScalarI color) {
  iqvLine1(pic, width, height, stride, p1, p2, static_cast<uint8_t>(color.val[0]));
}

// ---- RGB565 and 32-bit words ----

namespace {

uint16_t Pack565(const uint8_t* rgb) {
  return static_cast<uint16_t>((rgb[0] / 8) << 11 | ((rgb[1] << 3) & 0x7E0) | rgb[2] >> 3);
}

template <class T>
void OutlineRect(T* pic, int width, int height, int stride, int x, int y, int w, int h, T value) {
  if (pic == nullptr) return;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (iqvClipRect(width, height, &x, &y, &w, &h) < 0) return;
  auto put = [&](int c, int r) {
    if (Inside(c, r, width, height)) pic[static_cast<size_t>(r) * stride + c] = value;
  };
  for (int c = x; c < x + w; ++c) {
    put(c, y);
    put(c, y + h - 1);
  }
  for (int r = y + 1; r < y + h - 1; ++r) {
    put(x, r);
    put(x + w - 1, r);
  }
}

template <class T>
void CornerWords(T* pic, int width, int height, int stride, int x, int y, int w, int h, T value,
                 int corner_len, int thickness, bool outline) {
  if (pic == nullptr) return;
  CornerPixels([&](int c, int r) {
    if (Inside(c, r, width, height)) pic[static_cast<size_t>(r) * stride + c] = value;
  }, width, height, x, y, w, h, corner_len, thickness, outline);
}

uint32_t PackRGBA(const uint8_t* c) {
  return static_cast<uint32_t>(c[0]) << 24 | static_cast<uint32_t>(c[1]) << 16 |
         static_cast<uint32_t>(c[2]) << 8;
}
uint32_t PackARGB(const uint8_t* c) {
  return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}

}  // namespace

void qvLineRGB565(uint16_t* pic, int width, int height, int stride, QVPoint p1, QVPoint p2,
                  const uint8_t* color2) {
  if (pic == nullptr || color2 == nullptr || width <= 0 || height <= 0) return;
  if (!ClipLine(width, height, &p1, &p2)) return;
  Bresenham(p1, p2, [&](int x, int y) {
    if (Inside(x, y, width, height))
      std::memcpy(pic + static_cast<size_t>(y) * stride + x, color2, 2);
  });
}

void iRectangle_R_G_B_565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                          int h, uint16_t value) {
  OutlineRect<uint16_t>(pic, width, height, stride, x, y, w, h, value);
}

void qvRactangleRGB565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                       int h, const uint8_t* rgb) {
  if (rgb) iRectangle_R_G_B_565(pic, width, height, stride, x, y, w, h, Pack565(rgb));
}

void qvRectCornerRGB565(uint16_t* pic, int width, int height, int stride, int x, int y, int w,
                        int h, const uint8_t* rgb, int corner_len, int thickness, bool outline) {
  if (rgb)
    CornerWords<uint16_t>(pic, width, height, stride, x, y, w, h, Pack565(rgb), corner_len,
                          thickness, outline);
}

void qvArrowRGB565(uint16_t* pic, int width, int height, int stride, int x0, int y0, int x1,
                   int y1, int head, int count, int min_spacing, bool shaft, const uint8_t* rgb,
                   uint8_t color_flag) {
  if (rgb == nullptr) return;
  uint8_t c[3] = {rgb[0], rgb[1], rgb[2]};
  if (color_flag == 0) c[0] = c[1] = c[2] = qvGrayValue(rgb[0], rgb[1], rgb[2]);
  const uint16_t packed = Pack565(c);
  uint8_t bytes[2];
  std::memcpy(bytes, &packed, 2);
  Arrow([&](QVPoint a, QVPoint b) { qvLineRGB565(pic, width, height, stride, a, b, bytes); }, x0,
        y0, x1, y1, head, count, min_spacing, shaft);
}

void iRectangle_R_G_B_X(uint32_t* pic, int width, int height, int stride, int x, int y, int w,
                        int h, uint32_t value) {
  OutlineRect<uint32_t>(pic, width, height, stride, x, y, w, h, value);
}

void qvRactangleRGBA(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                     const uint8_t* rgb) {
  if (rgb) iRectangle_R_G_B_X(pic, width, height, stride, x, y, w, h, PackRGBA(rgb));
}

void qvRactangleARGB(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                     const uint8_t* rgb) {
  if (rgb) iRectangle_R_G_B_X(pic, width, height, stride, x, y, w, h, PackARGB(rgb));
}

void qvRectCornerRGBA(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* rgb, int corner_len, int thickness, bool outline) {
  if (rgb)
    CornerWords<uint32_t>(pic, width, height, stride, x, y, w, h, PackRGBA(rgb), corner_len,
                          thickness, outline);
}

void qvRectCornerARGB(uint32_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                      const uint8_t* rgb, int corner_len, int thickness, bool outline) {
  if (rgb)
    CornerWords<uint32_t>(pic, width, height, stride, x, y, w, h, PackARGB(rgb), corner_len,
                          thickness, outline);
}

void qvArrowRGBA(uint32_t* pic, int width, int height, int stride, int x0, int y0, int x1, int y1,
                 int head, int count, int min_spacing, bool shaft, const uint8_t* rgb,
                 uint8_t color_flag) {
  if (rgb == nullptr) return;
  uint8_t c[3] = {rgb[0], rgb[1], rgb[2]};
  if (color_flag == 0) c[0] = c[1] = c[2] = qvGrayValue(rgb[0], rgb[1], rgb[2]);
  Arrow([&](QVPoint a, QVPoint b) {
    iqvLine(reinterpret_cast<uint8_t*>(pic), width, height, stride * 4, 4, a, b, c);
  }, x0, y0, x1, y1, head, count, min_spacing, shaft);
}

// ---- single channel ----

void iqvRectangle(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                  uint8_t value, int outline) {
  if (pic == nullptr || iqvClipRect(width, height, &x, &y, &w, &h) < 0) return;
  for (int r = y; r < y + h; ++r) {
    uint8_t* row = pic + static_cast<size_t>(r) * stride;
    if (outline <= 0 || r == y || r == y + h - 1) {
      std::memset(row + x, value, w);
    } else {
      row[x] = value;
      row[x + w - 1] = value;
    }
  }
}

void cqvRectangle1ch(uint8_t* pic, int width, int height, int stride, QVRect rect,
                     QvScalarI color) {
  iqvRectangle(pic, width, height, stride, rect.x, rect.y, rect.width, rect.height,
               static_cast<uint8_t>(color.val[0]), 1);
}

void iqvRectCorner(uint8_t* pic, int width, int height, int stride, int x, int y, int w, int h,
                   uint8_t value, int corner_len, int thickness, bool outline) {
  if (pic == nullptr) return;
  CornerPixels([&](int c, int r) {
    if (Inside(c, r, width, height)) pic[static_cast<size_t>(r) * stride + c] = value;
  }, width, height, x, y, w, h, corner_len, thickness, outline);
}

void iqvArrow(uint8_t* pic, int width, int height, int stride, int x0, int y0, int x1, int y1,
              int head, int count, int min_spacing, bool shaft, uint8_t value) {
  Arrow([&](QVPoint a, QVPoint b) { iqvLine1(pic, width, height, stride, a, b, value); }, x0, y0,
        x1, y1, head, count, min_spacing, shaft);
}

// ---- circles ----

namespace {

void PutPixel(uint8_t* pic, int stride, int pixel_size, int x, int y, const uint8_t* color) {
  uint8_t* at = pic + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * pixel_size;
  if (pixel_size == 4) {
    const uint32_t word = static_cast<uint32_t>(color[0]) << 16 |
                          static_cast<uint32_t>(color[1]) << 8 | color[2];
    std::memcpy(at, &word, 4);
  } else {
    std::memcpy(at, color, pixel_size);
  }
}

}  // namespace

void iqvFillCircle(uint8_t* pic, int width, int height, int stride, int pixel_size,
                   QVPoint centre, int radius, const uint8_t* color) {
  if (pic == nullptr || color == nullptr || radius < 0) return;
  if (pixel_size != 1 && pixel_size != 3) return;
  auto span = [&](int y, int xa, int xb) {
    if (y < 0 || y >= height) return;
    xa = std::max(xa, 0);
    xb = std::min(xb, width - 1);
    for (int x = xa; x < xb; ++x) PutPixel(pic, stride, pixel_size, x, y, color);
  };
  int x = radius;
  int y = 0;
  int d = 1 - radius;
  while (y <= x) {
    span(centre.y + y, centre.x - x, centre.x + x);
    span(centre.y - y, centre.x - x, centre.x + x);
    span(centre.y + x, centre.x - y, centre.x + y);
    span(centre.y - x, centre.x - y, centre.x + y);
    if (d < 0) {
      d += 2 * y + 3;
    } else {
      d += 2 * (y - x) + 5;
      --x;
    }
    ++y;
  }
}

void iqvCircle(uint8_t* pic, int width, int height, int stride, int pixel_size, QVPoint centre,
               int radius, const uint8_t* color, int thickness) {
  if (thickness < 1) {
    iqvFillCircle(pic, width, height, stride, pixel_size, centre, radius, color);
    return;
  }
  if (pic == nullptr || color == nullptr || radius < 0) return;
  if (pixel_size != 1 && pixel_size != 3 && pixel_size != 4) return;
  auto plot = [&](int px, int py) {
    if (Inside(px, py, width, height)) PutPixel(pic, stride, pixel_size, px, py, color);
  };
  int x = radius;
  int y = 0;
  int d = 1 - radius;
  while (y <= x) {
    plot(centre.x + x, centre.y + y);
    plot(centre.x - x, centre.y + y);
    plot(centre.x + x, centre.y - y);
    plot(centre.x - x, centre.y - y);
    plot(centre.x + y, centre.y + x);
    plot(centre.x - y, centre.y + x);
    plot(centre.x + y, centre.y - x);
    plot(centre.x - y, centre.y - x);
    if (d < 0) {
      d += 2 * y + 3;
    } else {
      d += 2 * (y - x) + 5;
      --x;
    }
    ++y;
  }
}

// ---- helpers ----

int iFastSqrt(int64_t value) {
  if (value <= 0) return 1;
  int n = 0;
  for (uint64_t v = static_cast<uint64_t>(value); v != 0; v >>= 1) ++n;
  int64_t result = int64_t{1} << (n / 2);
  int64_t step = result;
  for (int i = 0; i < n / 2; ++i) {
    step >>= 1;
    const int64_t diff = value - result * result;
    if (diff > 0) result += step;
    else if (diff < 0) result -= step;
  }
  return static_cast<int>(result);
}

uint8_t qvGrayValue(uint8_t r, uint8_t g, uint8_t b) {
  const double v = 0.257 * r + 0.504 * g + 0.098 * b + 16;
  return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v)));
}

QVRect boundingRect(const std::vector<QVPoint>& points) {
  if (points.empty()) return QVRect{0, 0, 0, 0};
  int x0 = points[0].x, x1 = points[0].x, y0 = points[0].y, y1 = points[0].y;
  for (const QVPoint& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  return QVRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace SAL
