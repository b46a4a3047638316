// One prediction through the runner package (binding, network on the CPU stand-in, layer graph)
// for the committed probe models, on one core; the raw device invoke of the same model is the
// baseline in the same run.
//
//   taskset -c 2 build/bin/runner_bench
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/frame/frame.h"
#include "common/timing/debug_log_printer.h"
#include "mi_ipu/mi_ipu.h"
#include "modules/perception/base/lib/qvnn_runner_pk/qvnn_runner_pk.h"

namespace {

void BM_PackagePredict(benchmark::State& state, const char* model) {
  cv::setNumThreads(1);
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  qvas::QvnnRunnerPkg pkg;
  if (!pkg.Init(MI_IPU_MODELS_DIR, model)) {
    state.SkipWithError("model did not load");
    return;
  }
  qvas::Frame& f = *pkg.frame();
  std::memset(f.vir_addr_[0], 90, size_t(f.stride_[0]) * f.height_ * 3 / 2);
  for (auto _ : state) benchmark::DoNotOptimize(pkg.predict(true));
}
BENCHMARK_CAPTURE(BM_PackagePredict, analytic, "analytic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PackagePredict, tiny, "tiny")->Unit(benchmark::kMicrosecond);

int ReadImage(void* dst, int offset, int size, char* ctx) {
  auto* img = reinterpret_cast<std::vector<char>*>(ctx);
  if (size_t(offset) + size_t(size) > img->size()) return -1;
  std::memcpy(dst, img->data() + offset, size_t(size));
  return 0;
}

// Baseline: the device call alone, on a channel of our own.
void BM_RawInvoke(benchmark::State& state, const char* model) {
  cv::setNumThreads(1);
  std::ifstream f(std::string(MI_IPU_MODELS_DIR) + "/" + model + ".img", std::ios::binary);
  std::vector<char> img((std::istreambuf_iterator<char>(f)), {});
  MI_IPU_DevAttr_t dev{2000000, 16, 2, 16};
  MI_IPU_CreateDevice(&dev, nullptr, nullptr, 0);  // may exist already
  MI_IPU_ChnAttr_t attr{0, 1, 0};
  MI_IPU_CHN chn;
  if (MI_IPU_CreateCHN(&chn, &attr, ReadImage, reinterpret_cast<char*>(&img)) != MI_SUCCESS) {
    state.SkipWithError("model did not load");
    return;
  }
  static MI_IPU_SubNet_InputOutputDesc_t desc;
  MI_IPU_GetInOutTensorDesc(chn, &desc);
  const auto& in = desc.astMI_InputTensorDescs[0];
  std::vector<uint8_t> pic(size_t(in.u32InnerMostStride) * in.u32TensorShape[1] * 3 / 2, 90);
  static MI_IPU_TensorVector_t ins, outs;
  ins.u32TensorCount = 1;
  ins.astArrayTensors[0].ptTensorData[0] = pic.data();
  ins.astArrayTensors[0].ptTensorData[1] = pic.data() + size_t(in.u32InnerMostStride) * in.u32TensorShape[1];
  MI_IPU_GetOutputTensors(chn, &outs);
  for (auto _ : state) benchmark::DoNotOptimize(MI_IPU_Invoke(chn, &ins, &outs));
  MI_IPU_DestroyCHN(chn);
}
BENCHMARK_CAPTURE(BM_RawInvoke, analytic, "analytic")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RawInvoke, tiny, "tiny")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
