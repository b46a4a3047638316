// Drawing primitives: pixel sets of lines and shapes per format, and clipping at the edges. The
// pictures sit in exactly sized heap buffers so that AddressSanitizer sees any stray write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv_draw/qv_draw.h"

namespace SAL {
namespace {

struct Nv12 {
  int w, h;
  std::vector<uint8_t> y, uv;
  Nv12(int w_, int h_) : w(w_), h(h_), y(w_ * h_, 0), uv(w_ * h_ / 2, 0) {}
  int Count(const std::vector<uint8_t>& p, uint8_t v) const {
    int n = 0;
    for (uint8_t b : p) n += b == v;
    return n;
  }
};

const uint8_t kRed[3] = {82, 90, 240};

TEST(SalDraw, SemiPlanarLinePixels) {
  Nv12 f(16, 8);
  qvLineYUV420SP(f.y.data(), f.uv.data(), f.w, f.h, {1, 1}, {9, 1}, kRed, 1, 3);
  for (int r = 0; r < f.h; ++r)
    for (int c = 0; c < f.w; ++c)
      EXPECT_EQ(f.y[r * f.w + c], (r >= 2 && r <= 4 && c >= 2 && c <= 10) ? 82 : 0) << r << "," << c;
  for (int r = 0; r < f.h / 2; ++r)
    for (int c = 0; c < f.w / 2; ++c) {
      const bool on = r == 1 && c >= 1 && c <= 5;
      EXPECT_EQ(f.uv[r * f.w + 2 * c], on ? 90 : 0);
      EXPECT_EQ(f.uv[r * f.w + 2 * c + 1], on ? 240 : 0);
    }
}

TEST(SalDraw, RunLineRefusesNegativeAndNullPoints) {
  std::vector<uint8_t> p(64, 0);
  const QVPoint bad[][2] = {{{0, 0}, {0, 0}}, {{-1, 2}, {5, 5}}, {{2, 2}, {5, -3}}};
  for (const auto& l : bad) iqvRunLine(p.data(), 8, 8, 8, 1, l[0], l[1], 9, 1);
  EXPECT_EQ(std::count(p.begin(), p.end(), 9), 0);
  iqvRunLine(p.data(), 8, 8, 8, 1, {0, 0}, {7, 7}, 9, 1);  // diagonal
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i * 8 + i], 9);
  EXPECT_EQ(std::count(p.begin(), p.end(), 9), 8);
}

TEST(SalDraw, ClipRectTable) {
  const struct { int x, y, w, h, rc, ex, ey, ew, eh; } cases[] = {
      {-10, 5, 30, 10, 1, 2, 5, 20, 10},     // cut at the left edge: starts at 2
      {80, 5, 20, 10, 1, 80, 5, 18, 10},     // reaches the right edge: ends 2 before it
      {10, 10, 20, 20, 1, 10, 10, 20, 20},   // inside
      {100, 5, 10, 10, -1, 0, 0, 0, 0},      // right of the picture
      {-30, 5, 20, 10, -1, 0, 0, 0, 0},      // left of the picture
      {5, 5, 0, 10, -1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    int x = c.x, y = c.y, w = c.w, h = c.h;
    EXPECT_EQ(iqvClipRect(100, 50, &x, &y, &w, &h), c.rc) << c.x;
    if (c.rc > 0) {
      EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.ex, c.ey, c.ew, c.eh}));
    }
  }
}

TEST(SalDraw, HelpersTable) {
  EXPECT_EQ(iFastSqrt(0), 1);
  EXPECT_EQ(iFastSqrt(-5), 1);
  EXPECT_EQ(iFastSqrt(100), 10);
  EXPECT_NEAR(iFastSqrt(10000), 100, 1);
  EXPECT_NEAR(iFastSqrt(1920 * 1920 + 1080 * 1080), 2203, 2);
  EXPECT_EQ(qvGrayValue(0, 0, 0), 16);
  EXPECT_EQ(qvGrayValue(255, 255, 255), 235);
  const QVRect r = boundingRect({{5, 7}, {2, 9}});
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{2, 7, 4, 3}));
  const QVRect e = boundingRect({});
  EXPECT_EQ(e.width, 0);
}

TEST(SalDraw, RgbLineChannels) {
  std::vector<uint8_t> p(3 * 10 * 4, 0);
  const uint8_t c[3] = {10, 20, 30};
  qvLineRGB(p.data(), 10, 4, {1, 2}, {8, 2}, c, 1);
  for (int x = 1; x <= 8; ++x)
    EXPECT_EQ((std::vector<uint8_t>{p[(2 * 10 + x) * 3], p[(2 * 10 + x) * 3 + 1], p[(2 * 10 + x) * 3 + 2]}),
              (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(std::count(p.begin(), p.end(), 10), 8);
}

// Every member draws shapes partly and wholly outside the picture; the buffers are exact, so
// ASan reports any write outside; the guard bytes catch it without ASan too.
TEST(SalDraw, EveryShapeStaysInsideThePicture) {
  const int W = 40, H = 30;
  const uint8_t col[3] = {200, 50, 60};
  const struct { int x, y, w, h; } rects[] = {
      {-20, -20, 30, 30}, {30, 20, 50, 50}, {-100, -100, 500, 500}, {39, 29, 10, 10},
      {100, 100, 5, 5}, {0, 0, 40, 30}, {-5, 10, 60, 4}};
  const QVPoint lines[][2] = {{{-50, -50}, {100, 80}}, {{39, 0}, {39, 29}}, {{0, 29}, {39, 29}},
                              {{45, 3}, {60, 70}}, {{38, 28}, {80, 90}}, {{1, 1}, {200, 2}}};
  std::vector<uint8_t> guard(64, 0xA5);
  for (int thick : {0, 1, 3, 9}) {
    std::vector<uint8_t> y(W * H), uv(W * H / 2), u(W * H / 4), v(W * H / 4), pk(2 * W * H),
        rgb(3 * W * H), one(W * H), c3(3 * W * H), c4(4 * W * H);
    std::vector<uint16_t> w16(W * H);
    std::vector<uint32_t> w32(W * H);
    for (const auto& r : rects) {
      qvRectangleYUV420SP(y.data(), uv.data(), W, H, r.x, r.y, r.w, r.h, col, 1, thick);
      qvRectangleYUV(y.data(), u.data(), v.data(), W, H, r.x, r.y, r.w, r.h, col, 1, thick);
      qvFillRectYUV(y.data(), u.data(), v.data(), W, H, r.x, r.y, r.w, r.h, col);
      qvRectangleYUYV(pk.data(), W, H, r.x, r.y, r.w, r.h, col, 1, thick);
      qvRectangleUYVY(pk.data(), W, H, r.x, r.y, r.w, r.h, col, 1, thick);
      qvRactangleRGB(rgb.data(), W, H, r.x, r.y, r.w, r.h, col, thick);
      qvRactangleRGB565(w16.data(), W, H, W, r.x, r.y, r.w, r.h, col);
      qvRactangleRGBA(w32.data(), W, H, W, r.x, r.y, r.w, r.h, col);
      qvRactangleARGB(w32.data(), W, H, W, r.x, r.y, r.w, r.h, col);
      iRectangle_R_G_B_565(w16.data(), W, H, W, r.x + r.w, r.y + r.h, -r.w, -r.h, 7);
      iqvRectangle(one.data(), W, H, W, r.x, r.y, r.w, r.h, 9, thick);
      qvRectCornerYUV420SP(y.data(), uv.data(), W, H, W, r.x, r.y, r.w, r.h, col, 0, thick, true);
      qvRectCornerYUV(y.data(), u.data(), v.data(), W, H, W, r.x, r.y, r.w, r.h, col, 5, thick, true);
      qvRectCornerYUYV(pk.data(), W, H, W, r.x, r.y, r.w, r.h, col, 0, thick, true);
      qvRectCornerUYVY(pk.data(), W, H, W, r.x, r.y, r.w, r.h, col, 0, thick, true);
      qvRectCornerRGB565(w16.data(), W, H, W, r.x, r.y, r.w, r.h, col, 0, thick, true);
      qvRectCornerRGBA(w32.data(), W, H, W, r.x, r.y, r.w, r.h, col, 3, thick, true);
      qvRectCornerARGB(w32.data(), W, H, W, r.x, r.y, r.w, r.h, col, 3, thick, false);
      iqvRectCorner(one.data(), W, H, W, r.x, r.y, r.w, r.h, 9, 0, thick, true);
      cqvRectangle1ch(one.data(), W, H, W, QVRect{r.x, r.y, r.w, r.h}, QvScalarI{{3, 0, 0, 0}});
      qvQuadrangleYUV(y.data(), uv.data(), W, H,
                      {{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}},
                      col, 1, thick, QV_POINT_DIRECTION_0);
      iqvCircle(c4.data(), W, H, 4 * W, 4, {r.x, r.y}, r.w, col, thick);
      iqvCircle(c3.data(), W, H, 3 * W, 3, {r.x, r.y}, r.w, col, thick);
      iqvFillCircle(one.data(), W, H, W, 1, {r.x + r.w, r.y}, r.h, col);
    }
    for (const auto& l : lines) {
      qvLineYUV420SP(y.data(), uv.data(), W, H, l[0], l[1], col, 1, thick);
      qvLineYUV(y.data(), u.data(), v.data(), W, H, l[0], l[1], col, 1, thick);
      qvLineYUYV(pk.data(), W, H, l[0], l[1], col, 1, thick);
      qvLineUYVY(pk.data(), W, H, l[0], l[1], col, 1, thick);
      qvLineUYVYX(pk.data(), W, H, l[0], l[1], col, 7, thick);
      qvLineRGB(rgb.data(), W, H, l[0], l[1], col, thick);
      qvLineRGB565(w16.data(), W, H, W, l[0], l[1], col);
      iqvLine(c3.data(), W, H, 3 * W, 3, l[0], l[1], col);
      iqvLine(c4.data(), W, H, 4 * W, 4, l[0], l[1], col);
      cqvLine1CH(one.data(), W, H, W, l[0], l[1], QvScalarI{{4, 0, 0, 0}});
      const int x0 = l[0].x, y0 = l[0].y, x1 = l[1].x, y1 = l[1].y;
      qvArrowYUV420SP(y.data(), uv.data(), W, H, x0, y0, x1, y1, 8, 3, 5, true, col, 1, thick);
      qvArrowYUV(y.data(), u.data(), v.data(), W, H, x0, y0, x1, y1, 8, 3, 5, true, col, 1, thick);
      qvArrowYUYV(pk.data(), W, H, x0, y0, x1, y1, 8, 3, 5, true, col, 1, thick);
      qvArrowUYVY(pk.data(), W, H, x0, y0, x1, y1, 8, 3, 5, true, col, 1, thick);
      qvArrowRGB565(w16.data(), W, H, W, x0, y0, x1, y1, 8, 3, 5, true, col, 0);
      qvArrowRGBA(w32.data(), W, H, W, x0, y0, x1, y1, 8, 3, 5, true, col, 1);
      iqvArrow(one.data(), W, H, W, x0, y0, x1, y1, 8, 3, 5, true, 9);
    }
    qvCleanUYVY(pk.data(), W, H, 2 * W, col);
    EXPECT_EQ(pk[0], 50);
    EXPECT_EQ(pk[1], 200);
  }
  EXPECT_EQ(std::count(guard.begin(), guard.end(), 0xA5), 64);
}

TEST(SalDraw, RectangleOutlines) {
  // Semi-planar outline of a 10x6 box at (4, 4), thickness 2: top row at y 4, left column x 4.
  Nv12 f(32, 16);
  qvRectangleYUV420SP(f.y.data(), f.uv.data(), f.w, f.h, 4, 4, 10, 6, kRed, 1, 2);
  EXPECT_EQ(f.y[4 * 32 + 8], 82);
  EXPECT_EQ(f.y[7 * 32 + 4], 82);
  EXPECT_EQ(f.y[7 * 32 + 8], 0);   // inside stays
  EXPECT_EQ(f.y[10 * 32 + 8], 82); // bottom side at y + h
  // Single channel: outline and fill.
  std::vector<uint8_t> one(20 * 10, 0);
  iqvRectangle(one.data(), 20, 10, 20, 2, 2, 5, 4, 9, 1);
  EXPECT_EQ(std::count(one.begin(), one.end(), 9), 5 * 2 + 2 * 2);
  iqvRectangle(one.data(), 20, 10, 20, 2, 2, 5, 4, 9, 0);
  EXPECT_EQ(std::count(one.begin(), one.end(), 9), 20);
  // Quadrangle with three points draws nothing.
  Nv12 g(16, 8);
  qvQuadrangleYUV(g.y.data(), g.uv.data(), 16, 8, {{1, 1}, {5, 1}, {5, 5}}, kRed, 1, 1,
                  QV_POINT_DIRECTION_0);
  EXPECT_EQ(g.Count(g.y, 82), 0);
}

TEST(SalDraw, ArrowSpacingFollowsMinimum) {
  // Length 100, head 10, count 3, minimum spacing 40: spacing 40, three chevrons at x 10, 50, 90.
  const int W = 128, H = 64;
  std::vector<uint8_t> one(W * H, 0);
  iqvArrow(one.data(), W, H, W, 10, 30, 110, 30, 10, 3, 40, false, 9);
  for (int x : {10, 50, 90}) EXPECT_EQ(one[30 * W + x], 9) << x;
  EXPECT_EQ(one[30 * W + 30], 0);
  EXPECT_EQ(one[30 * W + 100], 0);
  // Barbs go back towards the start from each point.
  EXPECT_EQ(one[(30 - 7) * W + 17], 9);
  EXPECT_EQ(one[(30 + 7) * W + 17], 9);
}

TEST(SalDraw, CircleOutlineAndDisc) {
  const int W = 32, H = 32;
  std::vector<uint8_t> one(W * H, 0);
  const uint8_t c = 7;
  iqvCircle(one.data(), W, H, W, 1, {16, 16}, 10, &c, 1);
  EXPECT_EQ(one[16 * W + 26], 7);
  EXPECT_EQ(one[6 * W + 16], 7);
  EXPECT_EQ(one[16 * W + 16], 0);
  iqvCircle(one.data(), W, H, W, 1, {16, 16}, 5, &c, 0);
  EXPECT_EQ(one[16 * W + 16], 7);
  EXPECT_EQ(one[16 * W + 24], 0);
}

}  // namespace
}  // namespace SAL
