// Where a clip is cut and how large it comes out: the rectangle is aligned to the scaler's
// 16-pixel grid and the result fitted into the clip pool's largest frame, keeping its shape.
#pragma once

namespace qvas {

// The scaler crops on this grid.
constexpr int kClipAlign = 16;
// A crop must be wider and higher than this after alignment.
constexpr int kClipMinSide = 32;

struct ClipGeometry {
  // Rectangle after clamping to the frame (what the warnings print).
  int x = 0, y = 0, w = 0, h = 0;
  // Aligned crop in the source frame.
  int crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0;
  // Size of the clip frame.
  int out_w = 0, out_h = 0;
  bool out_of_frame = false;  // the rectangle reached outside the frame (warned, then clamped)
  bool too_small = false;     // the aligned crop or the fitted clip is too small: no clip
};

// Geometry of a clip of the pixel rectangle (x, y, w, h) of a frame_w x frame_h frame, fitted
// into limit_w x limit_h.
ClipGeometry ComputeClipGeometry(int frame_w, int frame_h, int x, int y, int w, int h, int limit_w,
                                 int limit_h);
// The same for a rectangle in fractions of the frame size.
ClipGeometry ComputeClipGeometry(int frame_w, int frame_h, float x, float y, float w, float h,
                                 int limit_w, int limit_h);

}  // namespace qvas
