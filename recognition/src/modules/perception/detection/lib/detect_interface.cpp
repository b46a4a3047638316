#include "perception/detection/lib/detect_interface.h"

#include <cmath>

#include "common/frame/frame.h"
#include "common/frame/frame_opr.h"
#include "common/timing/debug_log_printer.h"
#include "common/timing/time_dur.h"
#include "perception/detection/lib/detect_f_baseline_mbv2_0_5_60_ws.h"
#include "perception/detection/lib/detect_j_fake_ws.h"
#include "perception/detection/lib/detect_j_lite_fake_obj_zbm.h"
#include "perception/detection/lib/detect_j_lite_fake_zbm.h"
#include "perception/detection/lib/detect_j_non_motor.h"
#include "perception/detection/lib/detect_j_point_zbm.h"
#include "perception/detection/lib/detect_jn_retina_zbm.h"
#include "perception/detection/lib/mini_det_align.h"
#include "track/lib/object_pool.h"

namespace qvas {

namespace {

// trunc(v) limited to 0 .. hi (the smaller with hi first, then the larger with 0); NaN gives 0.
int TruncClamp(float v, int hi) {
  if (!(v == v)) return 0;
  if (v >= float(hi)) return hi;
  if (v <= 0.f) return 0;
  return std::min(int(v), hi);
}

// Nearest integer, ties to even, for values a frame's points can take.
int RoundEven(float v) {
  if (!(v == v)) return 0;
  const float lim = 1e9f;
  return int(std::nearbyint(std::max(-lim, std::min(lim, v))));
}

}  // namespace

std::shared_ptr<Frame> GetModelInputFrame(const Frame& frame) {
  return std::static_pointer_cast<Frame>(frame.ext_ref_[kModelInputRef]);
}

void SetModelInputFrame(Frame& frame, std::shared_ptr<Frame> input) {
  frame.ext_ref_[kModelInputRef] = std::static_pointer_cast<void>(std::move(input));
}

std::shared_ptr<detector_atom_base> detector_atom_base::InitDetector(const std::string& model_dir,
                                                                     const detector_type& type, const cv::Size& size) {
  std::shared_ptr<detector_atom_base> d;
  switch (type) {
    case DETECTOR_J_POINT_ZBM: d = std::make_shared<detect_j_point_zbm>(); break;
    case DETECTOR_JN_RETINA_ZBM: d = std::make_shared<jn_retina_zbm_detect>(); break;
    case DETECTOR_F_BASELINE_MBV2_WS: d = std::make_shared<DetectFBaselineMBv2_0_5_60_ws>(); break;
    case DETECTOR_J_FAKE_WS: d = std::make_shared<detect_j_fake_ws>(); break;
    case DETECTOR_J_LITE_FAKE: d = std::make_shared<detect_j_lite_fake>(); break;
    case DETECTOR_J_LITE_FAKE_OBJ: d = std::make_shared<detect_j_lite_fake_obj>(); break;
    case DETECTOR_ALIGN_MINI_YOLOX: d = std::make_shared<det_align_mini_yolox>(); break;
    case DETECTOR_J_NON_MOTOR: d = std::make_shared<detect_j_non_motor>(); break;
    default: break;
  }
  if (d && d->init(model_dir, size)) return d;
  ALG_ERROR("init detector of kind %d failed, model_dir:%s", int(type), model_dir.c_str());
  return nullptr;
}

RegistProp detector_atom_base::id2Prop(int label) const {
  auto it = label_prop_map_.find(label);
  return it == label_prop_map_.end() ? unknow_prop : it->second;
}

bool detector_atom_base::InitWith(const std::string& model_dir, const std::string& name,
                                  const std::map<int, RegistProp>& props, const std::map<int, int>& points) {
  model_name_ = name;
  label_point_map_ = points;
  label_prop_map_ = props;
  if (inited_) {
    ALG_ERROR("%s already been inited", model_name_.c_str());
    return true;
  }
  if (!detect_runner_.Init(model_dir, model_name_)) {
    ALG_ERROR("detect runner pkg init failed");
    return false;
  }
  inited_ = true;
  return true;
}

bool detector_atom_base::RunNetwork(const std::shared_ptr<Frame>& frame) {
  TimeDurMs timer;
  if (!frame) {
    ALG_ERROR("detector got no frame");
    return false;
  }
  bool ok;
  std::shared_ptr<Frame> attached = GetModelInputFrame(*frame);
  if (attached) {
    ok = detect_runner_.predict(attached, true);
    timer.getLastDur(true, "predict_ext");
  } else {
    if (!FrameOpr::AutoHwResize(frame, detect_runner_.frame(), false)) {
      ALG_ERROR("ZbmPlateDetect AutoHwResize failed");
      return false;
    }
    timer.getLastDur(true, "detector AutoHwResize");
    ok = detect_runner_.predict(true);
    timer.getLastDur(true, "predict");
  }
  if (!ok) {
    ALG_ERROR("detect_runner_ predict failed");
    return false;
  }
  SetModelInputFrame(*frame, nullptr);  // an attachment serves one prediction
  return true;
}

detector_atom_base::Records detector_atom_base::OutputRecords(int index) {
  const qv_DST_BLOB_S& d = detect_runner_.outputs()[index];
  Records r;
  r.data = reinterpret_cast<const float*>(uintptr_t(d.u64VirAddr));
  r.length = int(d.channels);
  r.count = r.data && r.length > 0 ? std::max(d.count, 0) : 0;
  // Outputs that are not detection rows report elements, not rows: never read past the bytes.
  if (r.length > 0 && int64_t(r.count) * r.length * 4 > int64_t(d.size)) r.count = std::max(d.size, 0) / (4 * r.length);
  return r;
}

bool detector_atom_base::PixelBox(const float* r, int w, int h, int ox, int oy, int label, int box[4]) {
  box[0] = TruncClamp(float(w) * r[3], w - 1);
  box[1] = TruncClamp(float(h) * r[4], h - 1);
  box[2] = TruncClamp(float(w) * r[5], w - 1);
  box[3] = TruncClamp(float(h) * r[6], h - 1);
  if (box[0] < box[2] && box[1] < box[3]) return true;
  ALG_ERROR("current det_result rect is error rect(%d, %d, %d, %d) conf: %f, label %d", ox + box[0], ox + box[2],
            oy + box[1], oy + box[3], double(r[2]), label);
  return false;
}

std::shared_ptr<PBase> detector_atom_base::TakeNode() {
  std::shared_ptr<PBase> n = ObjectPool<PBase>::Instance().GetObjectPtr(true);
  if (!n) ALG_ERROR("no detection node left in the pool, record skipped");
  return n;
}

std::string detector_atom_base::CountText(const std::map<int, int>& counts) {
  std::string s;
  for (const auto& kv : counts) s += RegistPropName(kv.first) + ":" + std::to_string(kv.second) + " ";
  return s;
}

void detector_atom_base::RowsToNodes(const Records& rec, const Frame& frame, int frn, const RowRules& rules,
                                     std::map<int, int>* counts) {
  const int W = rules.region ? rules.area.width : int(frame.width_);
  const int H = rules.region ? rules.area.height : int(frame.height_);
  const int ox = rules.region ? rules.area.x : 0, oy = rules.region ? rules.area.y : 0;
  if (rec.length < 7) return;  // shorter rows carry no box
  for (int i = 0; i < rec.count; ++i) {
    const float* r = rec.data + int64_t(i) * rec.length;
    const unsigned label = unsigned(double(r[1]) + 0.5);
    if (!label_prop_map_.count(int(label))) continue;
    std::shared_ptr<PBase> node = TakeNode();
    if (!node) continue;
    if (rules.drop_low_score && r[2] < 0.5f && label != 0) continue;
    int b[4];
    if (!PixelBox(r, W, H, ox, oy, int(label), b)) continue;
    const RegistProp kind = id2Prop(int(label));
    *node = PBase(kind, frame.time_stamp_, cv::Rect(ox + b[0], oy + b[1], b[2] - b[0] + 1, b[3] - b[1] + 1), frn);
    node->conf = uint8_t(std::max(0, std::min(100, RoundEven(r[2] * 100.f))));
    if (rules.antifake) node->is_real = kind == car_plate ? (label == 0 ? 1 : 0) : 255;
    auto pt = label_point_map_.find(int(label));
    if (rec.length == 15 && pt != label_point_map_.end() && pt->second == 1) {
      for (int k = 0; k < 4; ++k) {
        if (rules.region)
          node->chassis.emplace_back(RoundEven(std::fma(float(W), r[7 + 2 * k], float(ox))),
                                     RoundEven(std::fma(float(H), r[8 + 2 * k], float(oy))));
        else
          node->chassis.emplace_back(RoundEven(float(W) * r[7 + 2 * k]), RoundEven(float(H) * r[8 + 2 * k]));
      }
    }
    if (counts) ++(*counts)[int(kind)];
    results_.push_back(node);
  }
}

bool detector_atom_base::predict(std::shared_ptr<Frame> frame, int frn) {
  results_.clear();
  TimeDurMs timer;
  if (!inited_) {
    ALG_ERROR("ZbmPlateDetect not inited!");
    return false;
  }
  if (!RunNetwork(frame)) return false;
  const Records rec = OutputRecords(0);
  ALG_WARN("detect_out_cnt %d", rec.count);
  timer.getLastDur();
  RowRules rules;
  rules.drop_low_score = true;
  RowsToNodes(rec, *frame, frn, rules, nullptr);
  timer.getLastDur(true, "after_process");
  return true;
}

}  // namespace qvas
