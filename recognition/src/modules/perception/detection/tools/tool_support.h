// Pictures into media-memory NV12 frames and detection nodes into JSON lines, for the detector
// tools.
#pragma once

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/frame/frame.h"
#include "track/lib/track_core.h"

namespace detect_tools {

// A BGR picture (even size) as an NV12 media-memory frame.
inline std::shared_ptr<qvas::Frame> FrameFromBgr(const cv::Mat& bgr) {
  const int w = bgr.cols & ~1, h = bgr.rows & ~1;
  auto f = qvas::Frame::InitAutoHwFrame(w, h, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  if (!f) return f;
  cv::Mat i420;
  cv::cvtColor(bgr(cv::Rect(0, 0, w, h)), i420, cv::COLOR_BGR2YUV_I420);
  for (int y = 0; y < h; ++y) std::memcpy(f->vir_addr_[0] + size_t(y) * f->stride_[0], i420.ptr(y), size_t(w));
  const uint8_t* u = i420.ptr(h);
  const uint8_t* v = u + size_t(w / 2) * (h / 2);
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* row = f->vir_addr_[1] + size_t(y) * f->stride_[1];
    for (int x = 0; x < w / 2; ++x) {
      row[2 * x] = u[size_t(y) * (w / 2) + x];
      row[2 * x + 1] = v[size_t(y) * (w / 2) + x];
    }
  }
  f->Fflush();
  return f;
}

// A dense NV12 file of w x h as a frame; empty when the file is short.
inline std::shared_ptr<qvas::Frame> FrameFromNv12File(const std::string& path, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> d((std::istreambuf_iterator<char>(in)), {});
  if (w <= 0 || h <= 0 || (w | h) & 1 || d.size() < size_t(w) * h * 3 / 2) return nullptr;
  auto f = qvas::Frame::InitAutoHwFrame(w, h, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  if (!f) return f;
  for (int y = 0; y < h; ++y) std::memcpy(f->vir_addr_[0] + size_t(y) * f->stride_[0], &d[size_t(y) * w], size_t(w));
  for (int y = 0; y < h / 2; ++y)
    std::memcpy(f->vir_addr_[1] + size_t(y) * f->stride_[1], &d[size_t(w) * h + size_t(y) * w], size_t(w));
  f->Fflush();
  return f;
}

// Image files through OpenCV; ".nv12" files need their size.
inline std::shared_ptr<qvas::Frame> LoadFrame(const std::string& path, int nv12_w, int nv12_h) {
  if (path.size() > 5 && path.compare(path.size() - 5, 5, ".nv12") == 0) return FrameFromNv12File(path, nv12_w, nv12_h);
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty() || bgr.cols < 2 || bgr.rows < 2) return nullptr;
  return FrameFromBgr(bgr);
}

inline std::string NodeJson(const qvas::PBase& n) {
  Json::Value v;
  v["class"] = qvas::RegistPropName(n.type);
  v["score"] = n.conf;
  v["box"].append(n.pos.x);
  v["box"].append(n.pos.y);
  v["box"].append(n.pos.width);
  v["box"].append(n.pos.height);
  v["points"] = Json::Value(Json::arrayValue);
  for (const auto& p : n.chassis) {
    Json::Value pt;
    pt.append(p.x);
    pt.append(p.y);
    v["points"].append(pt);
  }
  if (n.is_real != 255) v["is_real"] = n.is_real;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

}  // namespace detect_tools
