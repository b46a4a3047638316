// Frames filled with known pictures for the frame tests.
#pragma once

#include <cmath>
#include <memory>

#include "common/frame/frame.h"

namespace platesense_test {

// A smooth picture (gentle slopes, so scalers that differ by rounding agree closely) with
// chroma that varies too.
inline void FillSmooth(qvas::Frame& f) {
  cv::Mat y = f.YToCvMat();
  for (int r = 0; r < y.rows; ++r)
    for (int c = 0; c < y.cols; ++c)
      y.at<uint8_t>(r, c) = static_cast<uint8_t>(128 + 60 * std::sin(c / 90.0) * std::cos(r / 70.0));
  cv::Mat uv = f.UVToMat();
  for (int r = 0; r < uv.rows; ++r)
    for (int c = 0; c < uv.cols; ++c)
      uv.at<cv::Vec2b>(r, c) = cv::Vec2b(static_cast<uint8_t>(128 + 40 * std::sin(c / 50.0)),
                                         static_cast<uint8_t>(128 + 40 * std::cos(r / 40.0)));
}

inline void FillUniform(qvas::Frame& f, uint8_t y, uint8_t u, uint8_t v) {
  f.YToCvMat().setTo(y);
  f.UVToMat().setTo(cv::Scalar(u, v));
}

inline double MaxAbsDiff(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat d;
  cv::absdiff(a, b, d);
  double mx = 0;
  cv::minMaxLoc(d.reshape(1), nullptr, &mx);
  return mx;
}

inline std::shared_ptr<qvas::Frame> NewSp(int w, int h) {
  return qvas::Frame::InitAutoHwFrame(w, h, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
}

}  // namespace platesense_test
