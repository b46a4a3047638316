// Scores a detector on a set of synthetic scenes with known objects (scene_gen.py output):
// recall and precision per kind at IoU 0.5, false plates per frame without plates. Prints one
// JSON object; exits 0 when the goals are met, 1 when not, 2 on bad input.
//
//   detect_eval --truth DIR/truth.json [--models DIR] [--misses OUT_DIR]
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/timing/debug_log_printer.h"
#include "perception/detection/lib/detect_interface.h"
#include "tool_support.h"
#include "track/lib/object_pool.h"

namespace {

// What the trained detector must reach on scenes it never saw.
constexpr double kPlateRecallGoal = 0.95;
constexpr double kPlatePrecisionGoal = 0.95;
constexpr double kVehicleRecallGoal = 0.90;
constexpr double kFalsePlatesPerEmptyFrameGoal = 0.05;
constexpr double kMatchIoU = 0.5;

struct Tally {
  int truth = 0, found = 0, detections = 0;
};

double IoU(const cv::Rect2d& a, const cv::Rect2d& b) {
  const double inter = (a & b).area();
  return inter <= 0 ? 0 : inter / (a.area() + b.area() - inter);
}

// Greedy matching, best-scored detection first; returns the matched truth flags.
std::vector<bool> Match(const std::vector<cv::Rect2d>& truth, std::vector<std::pair<int, cv::Rect2d>> dets,
                        Tally* t) {
  std::sort(dets.begin(), dets.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<bool> used(truth.size(), false);
  for (const auto& d : dets) {
    int best = -1;
    double best_iou = kMatchIoU;
    for (size_t i = 0; i < truth.size(); ++i) {
      const double v = IoU(truth[i], d.second);
      if (!used[i] && v >= best_iou) best = int(i), best_iou = v;
    }
    if (best >= 0) used[size_t(best)] = true, ++t->found;
  }
  t->truth += int(truth.size());
  t->detections += int(dets.size());
  return used;
}

}  // namespace

int main(int argc, char** argv) {
  std::string models = DETECT_MODELS_DIR, truth_path, misses;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--models") models = argv[i + 1];
    else if (a == "--truth") truth_path = argv[i + 1];
    else if (a == "--misses") misses = argv[i + 1];
    else return 2;
  }
  Json::Value truth;
  std::ifstream in(truth_path);
  Json::CharReaderBuilder rb;
  std::string err;
  if (truth_path.empty() || !Json::parseFromStream(rb, in, &truth, &err) || !truth.isArray()) {
    fprintf(stderr, "detect_eval: cannot read %s\n", truth_path.c_str());
    return 2;
  }
  const std::string dir = truth_path.substr(0, truth_path.find_last_of('/') + 1);
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  ObjectPool<qvas::PBase>::Instance().Init(1000, 500, 2000);
  auto det = qvas::detector_atom_base::InitDetector(models, qvas::DETECTOR_J_LITE_FAKE_OBJ, cv::Size());
  if (!det) {
    fprintf(stderr, "detect_eval: detector did not load from %s\n", models.c_str());
    return 2;
  }
  // network label of the scenes -> node kind
  const std::map<int, qvas::RegistProp> kinds = {
      {0, qvas::car_plate}, {1, qvas::car_head}, {2, qvas::car_tail}, {3, qvas::car_body}};
  std::map<int, Tally> tally;
  int empty_frames = 0, empty_frame_plates = 0, frn = 0;
  for (const Json::Value& f : truth) {
    const int w = f["width"].asInt(), h = f["height"].asInt();
    auto frame = detect_tools::FrameFromNv12File(dir + f["file"].asString(), w, h);
    if (!frame || !det->predict(frame, frn++)) {
      fprintf(stderr, "detect_eval: %s failed\n", f["file"].asCString());
      return 2;
    }
    bool missed = false;
    int plates = 0;
    for (const auto& kv : kinds) {
      std::vector<cv::Rect2d> t;
      for (const Json::Value& o : f["objects"])
        if (o["label"].asInt() == kv.first) {
          const Json::Value& b = o["box"];
          t.emplace_back(b[0].asDouble(), b[1].asDouble(), b[2].asDouble() - b[0].asDouble(),
                         b[3].asDouble() - b[1].asDouble());
        }
      std::vector<std::pair<int, cv::Rect2d>> d;
      for (const auto& n : det->results_)
        if (n->type == kv.second) d.emplace_back(n->conf, cv::Rect2d(n->pos));
      Tally before = tally[kv.first];
      Match(t, d, &tally[kv.first]);
      const Tally& after = tally[kv.first];
      if (kv.first == 0 || kv.first == 3)
        missed |= (after.found - before.found) != int(t.size()) ||
                   (after.detections - before.detections) != (after.found - before.found);
      if (kv.first == 0) {
        plates = int(t.size());
        if (t.empty()) ++empty_frames, empty_frame_plates += int(d.size());
      }
    }
    (void)plates;
    if (missed && !misses.empty()) {
      cv::Mat bgr = frame->YUVToBgrMat(false);
      for (const Json::Value& o : f["objects"]) {
        const Json::Value& b = o["box"];
        cv::rectangle(bgr, cv::Point(b[0].asInt(), b[1].asInt()), cv::Point(b[2].asInt(), b[3].asInt()),
                      cv::Scalar(0, 255, 0), 1);
      }
      for (const auto& n : det->results_)
        cv::rectangle(bgr, n->pos, n->type == qvas::car_plate ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 255), 2);
      cv::imwrite(misses + "/" + f["file"].asString() + ".miss.png", bgr);
    }
  }
  det->results_.clear();
  Json::Value out;
  const char* names[] = {"car_plate", "car_head", "car_tail", "car_body"};
  for (const auto& kv : tally) {
    Json::Value c;
    c["truth"] = kv.second.truth;
    c["found"] = kv.second.found;
    c["detections"] = kv.second.detections;
    c["recall"] = kv.second.truth ? double(kv.second.found) / kv.second.truth : 1.0;
    c["precision"] = kv.second.detections ? double(kv.second.found) / kv.second.detections : 1.0;
    out[names[kv.first]] = c;
  }
  out["frames"] = int(truth.size());
  out["frames_without_plates"] = empty_frames;
  out["false_plates_per_empty_frame"] = empty_frames ? double(empty_frame_plates) / empty_frames : 0.0;
  Json::StreamWriterBuilder wb;
  wb["indentation"] = "";
  printf("%s\n", Json::writeString(wb, out).c_str());
  const bool met = out["car_plate"]["recall"].asDouble() >= kPlateRecallGoal &&
                   out["car_plate"]["precision"].asDouble() >= kPlatePrecisionGoal &&
                   out["car_body"]["recall"].asDouble() >= kVehicleRecallGoal &&
                   out["false_plates_per_empty_frame"].asDouble() <= kFalsePlatesPerEmptyFrameGoal;
  return met ? 0 : 1;
}
