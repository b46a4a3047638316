// Clip rectangles: alignment to the scaler's grid, the minimum size and the fit into the pool.
#include <cmath>

#include <gtest/gtest.h>

#include "sys/base/clip_geometry.h"

namespace {

TEST(ClipGeometry, AlignedCropAndClipSize) {
  struct Case {
    int fw, fh, x, y, w, h;
    int cx, cy, cw, ch, ow, oh;
    bool outside, too_small;
  } cases[] = {
      {1920, 1080, 100, 50, 300, 200, 96, 48, 304, 208, 304, 208, false, false},
      {1920, 1080, 0, 0, 32, 32, 0, 0, 32, 32, 0, 0, false, true},
      {1920, 1080, 0, 0, 33, 33, 0, 0, 48, 48, 48, 48, false, false},
      {1920, 1080, 0, 0, 1024, 512, 0, 0, 1024, 512, 512, 256, false, false},
      {1920, 1080, 0, 0, 400, 800, 0, 0, 400, 800, 256, 512, false, false},
      {1920, 1080, 0, 0, 2000, 2000, 0, 0, 1920, 1072, 512, 272, true, false},
      {1920, 1080, -50, 10, 200, 100, 0, 0, 208, 112, 208, 112, true, false},
      {1920, 1080, 1900, 1000, 100, 100, 1888, 992, 32, 80, 0, 0, true, true},
      {1920, 1080, 0, 0, 1920, 48, 0, 0, 1920, 48, 0, 0, false, true},  // fits into no row
      {1920, 1080, 2147483000, 0, 2147483000, 100, 1920, 0, 0, 112, 0, 0, true, true},
      {0, 0, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    const qvas::ClipGeometry g = qvas::ComputeClipGeometry(c.fw, c.fh, c.x, c.y, c.w, c.h, 512, 512);
    const std::string at = std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                           std::to_string(c.w) + "," + std::to_string(c.h);
    EXPECT_EQ(g.out_of_frame, c.outside) << at;
    EXPECT_EQ(g.too_small, c.too_small) << at;
    EXPECT_EQ(g.crop_x, c.cx) << at;
    EXPECT_EQ(g.crop_y, c.cy) << at;
    EXPECT_EQ(g.crop_w, c.cw) << at;
    EXPECT_EQ(g.crop_h, c.ch) << at;
    if (!c.too_small) {
      EXPECT_EQ(g.out_w, c.ow) << at;
      EXPECT_EQ(g.out_h, c.oh) << at;
    }
  }
}

TEST(ClipGeometry, FractionsOfTheFrame) {
  qvas::ClipGeometry g = qvas::ComputeClipGeometry(1920, 1080, 100.f / 1920, 50.f / 1080,
                                                   300.f / 1920, 200.f / 1080, 512, 512);
  EXPECT_FALSE(g.out_of_frame);
  EXPECT_EQ(g.out_w, 304);
  EXPECT_EQ(g.out_h, 208);
  g = qvas::ComputeClipGeometry(1920, 1080, -0.5f, 0.f, 2.f, 0.5f, 512, 512);
  EXPECT_TRUE(g.out_of_frame);
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.w, 1920);
  EXPECT_EQ(g.h, 540);
  g = qvas::ComputeClipGeometry(1920, 1080, NAN, 0.f, NAN, 0.5f, 512, 512);
  EXPECT_TRUE(g.too_small);
}

}  // namespace
