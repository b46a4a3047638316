#include "perception/detection/lib/detect_f_baseline_mbv2_0_5_60_ws.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

namespace {

Object FromRow(const float* r, bool full) {
  Object o;
  o.label = int(r[1]);
  o.score = r[2];
  o.rect = cv::Rect_<float>(cv::Point_<float>(r[3], r[4]), cv::Point_<float>(r[5], r[6]));
  for (int k = 0; k < 4; ++k) o.points[k] = cv::Point_<float>(r[7 + 2 * k], r[8 + 2 * k]);
  if (full) {
    o.subcls = int(r[15]);
    o.antifake[0] = r[16];
    o.antifake[1] = r[17];
  }
  return o;
}

void ScaleRect(Object& o, float W, float H) {
  const cv::Rect_<float> r = o.rect;
  o.rect.x = std::trunc(r.x * W);
  o.rect.y = std::trunc(r.y * H);
  o.rect.width = std::trunc(std::fma(W, r.x + r.width, -(r.x * W)));
  o.rect.height = std::trunc(std::fma(H, r.y + r.height, -(r.y * H)));
}

// Whether the frame's "rescaled_frame" describes a picture of the network's input size and kind.
bool RescaledMatches(const Json::Value& ext, const Frame& input) {
  if (!ext.isObject() || !ext.isMember("rescaled_frame")) return false;
  const Json::Value& r = ext["rescaled_frame"];
  if (!r.isObject()) return false;
  for (const char* k : {"image_type", "width", "height"})
    if (!r[k].isIntegral()) return false;
  return r["image_type"].asInt64() == int64_t(input.frame_type_) && r["width"].asInt64() == int64_t(input.width_) &&
         r["height"].asInt64() == int64_t(input.height_);
}

}  // namespace

bool DetectFBaselineMBv2_0_5_60_ws::init(const std::string& model_dir, const cv::Size& /*size*/) {
  if (inited_) {
    ALG_ERROR("DetectFBaselineMBv2_0_5_60_ws already been inited");
    return true;
  }
  if (!detect_runner_.Init(model_dir, "J_det_20220716")) {
    ALG_ERROR("detect runner pkg init failed");
    return false;
  }
  model_name_ = "J_det_20220716";
  label_prop_map_ = {{0, car_plate}, {1, car_head}, {2, car_body}, {3, car_end_window}, {4, non_vehicle},
                     {5, ped_body}};
  inited_ = true;
  return true;
}

bool DetectFBaselineMBv2_0_5_60_ws::predict(std::shared_ptr<Frame> frame, int /*frn*/) {
  if (!inited_) {
    ALG_ERROR("DetectFBaselineMBv2_0_5_60_ws not inited!");
    return false;
  }
  if (!frame) return false;
  TimeDurMs timer;
  // The pre-scaled picture is taken as the frame object attached to the frame, never from the
  // addresses the JSON carries: those are outside input that the processor must not be pointed at.
  std::shared_ptr<Frame> input = detect_runner_.frame();
  std::shared_ptr<Frame> attached = GetModelInputFrame(*frame);
  bool ok;
  if (input && attached && RescaledMatches(frame->ext_json_, *input) && attached->width_ == input->width_ &&
      attached->height_ == input->height_ && attached->frame_type_ == input->frame_type_) {
    ALG_INFO("cheap resize");
    ok = detect_runner_.predict(attached, true);
  } else {
    if (!FrameOpr::AutoHwResize(frame, input, true)) {
      ALG_ERROR("DetectFBaselineMBv2_0_5_60_ws AutoHwResize failed");
      return false;
    }
    timer.getLastDur(true, "DetectFBaselineMBv2_0_5_60_ws AutoHwResize");
    ok = detect_runner_.predict(true);
  }
  if (!ok) {
    ALG_ERROR("detect_runner_ predict failed");
    return false;
  }
  qv_DST_BLOB_S* outs = detect_runner_.outputs();
  outs[0] = qv_DST_BLOB_S();
  outs[1] = qv_DST_BLOB_S();
  detect_runner_.runner()->GetDataByName(&outs[1], "final_nms_box");
  detect_runner_.runner()->GetDataByName(&outs[0], "final_nms_box_bowei");
  const Records objs = OutputRecords(1);
  const Records bays = OutputRecords(0);
  ALG_KEY("detect_out_cnt %d", objs.count);
  detections_.clear();
  // Rows shorter than the layout would be read past their end: such an output gives nothing.
  if (objs.length >= kObjectRowFloats)
    for (int i = 0; i < objs.count; ++i) {
      const float* r = objs.data + int64_t(i) * objs.length;
      if (label_prop_map_.count(int(r[1]))) detections_.push_back(FromRow(r, true));
    }
  bowei_.clear();
  if (bays.length >= kBoweiRowFloats)
    for (int i = 0; i < bays.count; ++i) bowei_.push_back(FromRow(bays.data + int64_t(i) * bays.length, false));
  return true;
}

std::vector<Object> DetectFBaselineMBv2_0_5_60_ws::getDetections(const std::vector<std::vector<cv::Point>>& polygons,
                                                                 const cv::Size& size) {
  const float W = float(size.width), H = float(size.height);
  std::vector<Object> out = detections_;  // scaled as a copy: a second call sees fractions again
  for (Object& o : out) {
    ScaleRect(o, W, H);
    for (auto& p : o.points) p = cv::Point_<float>(p.x * W, p.y * H);
    for (const auto& poly : polygons) {
      if (poly.size() < 3) continue;
      const cv::Rect_<float>& r = o.rect;
      const cv::Point2f pts[3] = {{r.x, r.y},
                                  {(r.x + (r.x + r.width)) * 0.5f, (r.y + (r.y + r.height)) * 0.5f},
                                  {r.x + r.width, r.y + r.height}};
      int inside = 0;
      for (const auto& p : pts)
        if (cv::pointPolygonTest(poly, p, false) >= 0) ++inside;
      if (inside >= 2) o.score = -1;
    }
  }
  return out;
}

std::vector<Object> DetectFBaselineMBv2_0_5_60_ws::getBowei(const cv::Size& size) {
  std::vector<Object> out = bowei_;
  for (Object& o : out) ScaleRect(o, float(size.width), float(size.height));
  return out;
}

}  // namespace qvas
