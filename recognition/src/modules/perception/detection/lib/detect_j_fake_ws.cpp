#include "perception/detection/lib/detect_j_fake_ws.h"

#include <cmath>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"

namespace qvas {

namespace {
// Narrowest normalised widths kept, per kind.
constexpr double kMinHeadTailWidth = 0.1;
constexpr double kMinBodyWidth = 0.12;
constexpr double kMinPlateWidth = 0.035;
// Widest pixel widths kept, as fractions of the frame width.
constexpr double kMaxPlateFrameShare = 0.3;
constexpr double kMaxHeadTailFrameShare = 0.8;
}  // namespace

bool detect_j_fake_ws::predict(std::shared_ptr<Frame> frame, int frn) {
  results_.clear();
  TimeDurMs timer;
  if (!inited_) {
    ALG_ERROR("ZbmPlateDetect not inited!");
    return false;
  }
  if (!RunNetwork(frame)) return false;
  qv_DST_BLOB_S* outs = detect_runner_.outputs();
  outs[1] = qv_DST_BLOB_S();
  detect_runner_.runner()->GetDataByName(&outs[1], "final_nms_box");
  const Records rec = OutputRecords(1);
  ALG_WARN("detect_out_cnt %d", rec.count);
  const int W = int(frame->width_), H = int(frame->height_);
  if (rec.length < 7) return true;
  for (int i = 0; i < rec.count; ++i) {
    const float* r = rec.data + int64_t(i) * rec.length;
    const unsigned label = unsigned(double(r[1]) + 0.5);
    if (!label_prop_map_.count(int(label))) continue;
    const RegistProp k = id2Prop(int(label));
    const double nw = std::fabs(double(r[5]) - double(r[3]));
    if (((k == car_head || k == car_tail) && nw < kMinHeadTailWidth) || (k == car_body && nw < kMinBodyWidth) ||
        (k == car_plate && nw < kMinPlateWidth))
      continue;
    int b[4];
    if (!PixelBox(r, W, H, 0, 0, int(label), b)) continue;
    const int w = b[2] - b[0] + 1;
    if ((k == car_plate && w > kMaxPlateFrameShare * W) ||
        ((k == car_head || k == car_tail) && w > kMaxHeadTailFrameShare * W))
      continue;
    std::shared_ptr<PBase> node = TakeNode();
    if (!node) continue;
    *node = PBase(k, frame->time_stamp_, cv::Rect(b[0], b[1], w, b[3] - b[1] + 1), frn);
    results_.push_back(node);
  }
  timer.getLastDur(true, "after_process");
  return true;
}

}  // namespace qvas
