#include "sys/base/clip_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qvas {

namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

void AlignAndFit(int frame_w, int frame_h, int limit_w, int limit_h, ClipGeometry& g) {
  g.crop_x = g.x / kClipAlign * kClipAlign;
  g.crop_y = g.y / kClipAlign * kClipAlign;
  const int up_w = (g.w + kClipAlign - 1) / kClipAlign;
  const int up_h = (g.h + kClipAlign - 1) / kClipAlign;
  g.crop_w = kClipAlign * std::min(up_w, (frame_w - g.crop_x) / kClipAlign);
  g.crop_h = kClipAlign * std::min(up_h, (frame_h - g.crop_y) / kClipAlign);
  if (g.crop_w <= kClipMinSide || g.crop_h <= kClipMinSide) {
    g.too_small = true;
    return;
  }
  if (g.crop_w <= limit_w && g.crop_h <= limit_h) {
    g.out_w = g.crop_w;
    g.out_h = g.crop_h;
  } else if (g.crop_w > g.crop_h) {
    g.out_w = limit_w;
    g.out_h = static_cast<int>(int64_t(limit_w) * g.crop_h / g.crop_w) / kClipAlign * kClipAlign;
  } else {
    g.out_h = limit_h;
    g.out_w = static_cast<int>(int64_t(limit_h) * g.crop_w / g.crop_h) / kClipAlign * kClipAlign;
  }
  // A very flat or very tall crop can fit into nothing.
  if (g.out_w <= 0 || g.out_h <= 0) g.too_small = true;
}

}  // namespace

ClipGeometry ComputeClipGeometry(int frame_w, int frame_h, int x, int y, int w, int h, int limit_w,
                                 int limit_h) {
  ClipGeometry g;
  frame_w = std::max(frame_w, 0);
  frame_h = std::max(frame_h, 0);
  g.out_of_frame = x < 0 || w < 0 || h < 0 || int64_t(x) + w > frame_w || int64_t(y) + h > frame_h;
  g.x = Clamp(x, 0, frame_w);
  g.w = Clamp(w, 0, frame_w);
  g.y = Clamp(y, 0, frame_h);
  g.h = Clamp(h, 0, frame_h);
  AlignAndFit(frame_w, frame_h, limit_w, limit_h, g);
  return g;
}

ClipGeometry ComputeClipGeometry(int frame_w, int frame_h, float x, float y, float w, float h,
                                 int limit_w, int limit_h) {
  ClipGeometry g;
  frame_w = std::max(frame_w, 0);
  frame_h = std::max(frame_h, 0);
  g.out_of_frame = x < 0.f || w < 0.f || h < 0.f;
  // The comparisons also turn NaN into 0.
  auto unit = [](float v) { return v > 0.f ? std::min(v, 1.f) : 0.f; };
  g.x = static_cast<int>(std::floor(unit(x) * frame_w));
  g.y = static_cast<int>(std::floor(unit(y) * frame_h));
  g.w = static_cast<int>(std::floor(unit(w) * frame_w));
  g.h = static_cast<int>(std::floor(unit(h) * frame_h));
  AlignAndFit(frame_w, frame_h, limit_w, limit_h, g);
  return g;
}

}  // namespace qvas
