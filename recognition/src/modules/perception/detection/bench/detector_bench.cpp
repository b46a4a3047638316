// The main detector on a 1920 x 1080 NV12 frame on one core (scaling to the network input,
// forward pass, decoding and suppression), against the bare OpenCV dnn forward pass of the same
// network in the same run.
//
//   taskset -c 2 build/bin/detector_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <json/json.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "perception/detection/lib/detect_interface.h"
#include "track/lib/object_pool.h"

namespace {

const char* kModel = "zbm_j_lite_fake_448x256_20230620_v29";

// A road-like picture: grey gradient with bright and dark blocks, so the network has work.
std::shared_ptr<qvas::Frame> Scene() {
  auto f = qvas::Frame::InitAutoHwFrame(1920, 1080, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
  for (int y = 0; y < 1080; ++y)
    for (int x = 0; x < 1920; ++x)
      f->vir_addr_[0][size_t(y) * f->stride_[0] + x] = uint8_t((x / 8 + y / 4 + ((x / 97 + y / 53) % 3) * 60) & 255);
  std::memset(f->vir_addr_[1], 128, size_t(f->stride_[1]) * 540);
  return f;
}

void BM_DetectorPredict(benchmark::State& state) {
  cv::setNumThreads(1);
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  ObjectPool<qvas::PBase>::Instance().Init(1000, 500, 2000);
  auto det = qvas::detector_atom_base::InitDetector(DETECT_MODELS_DIR, qvas::DETECTOR_J_LITE_FAKE_OBJ, cv::Size());
  if (!det) {
    state.SkipWithError("model did not load");
    return;
  }
  auto frame = Scene();
  int frn = 0;
  for (auto _ : state) benchmark::DoNotOptimize(det->predict(frame, frn++));
  det->results_.clear();
}
BENCHMARK(BM_DetectorPredict)->Unit(benchmark::kMillisecond);

// Baseline: the network alone through OpenCV dnn, read from the ONNX payload of the same image.
void BM_BareDnnForward(benchmark::State& state) {
  cv::setNumThreads(1);
  std::ifstream in(std::string(DETECT_MODELS_DIR) + "/" + kModel + ".img", std::ios::binary);
  std::vector<char> img((std::istreambuf_iterator<char>(in)), {});
  if (img.size() < 12) {
    state.SkipWithError("model did not load");
    return;
  }
  uint32_t n = 0;
  std::memcpy(&n, img.data() + 8, 4);
  Json::Value header;
  Json::Reader().parse(img.data() + 12, img.data() + 12 + n, header);
  std::vector<std::string> names;
  for (const auto& o : header["outputs"]) names.push_back(o["name"].asString());
  std::vector<uchar> onnx(img.begin() + 12 + n, img.end());
  cv::dnn::Net net = cv::dnn::readNetFromONNX(onnx);
  cv::Mat blob(std::vector<int>{1, 3, 256, 448}, CV_32F, cv::Scalar(100));
  std::vector<cv::Mat> outs;
  for (auto _ : state) {
    net.setInput(blob);
    net.forward(outs, names);
    benchmark::DoNotOptimize(outs.data());
  }
}
BENCHMARK(BM_BareDnnForward)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
