// Prints the detections of picture files as JSON lines: class, score (percent), box (x, y, width,
// height in pixels), key points, and the real/fake verdict of plates.
//
//   detect_tool [--models DIR] [--kind N] [--nv12 WxH] [--draw OUT_DIR] PICTURE...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "common/timing/debug_log_printer.h"
#include "perception/detection/lib/detect_interface.h"
#include "tool_support.h"
#include "track/lib/object_pool.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: detect_tool [--models DIR] [--kind N] [--nv12 WxH] [--draw OUT_DIR] PICTURE...\n");
  return 2;
}

// Pool sizes the stream algorithm uses.
constexpr int kPoolInitial = 1000, kPoolStep = 500, kPoolMax = 2000;

}  // namespace

int main(int argc, char** argv) {
  std::string models = DETECT_MODELS_DIR, draw;
  int kind = qvas::DETECTOR_J_LITE_FAKE_OBJ, w = 0, h = 0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--models" && i + 1 < argc) models = argv[++i];
    else if (a == "--kind" && i + 1 < argc) kind = std::atoi(argv[++i]);
    else if (a == "--nv12" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) return Usage();
    } else if (a == "--draw" && i + 1 < argc) draw = argv[++i];
    else if (!a.empty() && a[0] == '-') return Usage();
    else files.push_back(a);
  }
  if (files.empty()) return Usage();
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  ObjectPool<qvas::PBase>::Instance().Init(kPoolInitial, kPoolStep, kPoolMax);
  auto det = qvas::detector_atom_base::InitDetector(models, qvas::detector_type(kind), cv::Size());
  if (!det) {
    fprintf(stderr, "detect_tool: no detector of kind %d from %s\n", kind, models.c_str());
    return 1;
  }
  int failed = 0, frn = 0;
  for (const std::string& f : files) {
    auto frame = detect_tools::LoadFrame(f, w, h);
    if (!frame || !det->predict(frame, frn++)) {
      fprintf(stderr, "detect_tool: %s: cannot read or detect\n", f.c_str());
      ++failed;
      continue;
    }
    for (const auto& n : det->results_) {
      std::string line = detect_tools::NodeJson(*n);
      line.insert(1, "\"file\":" + Json::valueToQuotedString(f.c_str()) + ",");
      printf("%s\n", line.c_str());
    }
    if (!draw.empty()) {
      cv::Mat bgr = frame->YUVToBgrMat(false);
      for (const auto& n : det->results_) {
        const cv::Scalar c = n->type == qvas::car_plate ? cv::Scalar(0, 0, 255) : cv::Scalar(0, 255, 255);
        cv::rectangle(bgr, n->pos, c, 2);
        for (const auto& p : n->chassis) cv::circle(bgr, p, 3, cv::Scalar(255, 0, 0), -1);
      }
      const std::string base = f.substr(f.find_last_of('/') + 1);
      cv::imwrite(draw + "/" + base + ".det.png", bgr);
    }
  }
  det->results_.clear();
  return failed ? 1 : 0;
}
