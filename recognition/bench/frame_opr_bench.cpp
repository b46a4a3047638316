// Scaling a full-HD frame on the CPU against the simulated scaler (one and two passes), and
// lending from a frame pool. Ratios against the CPU path of the same run are what count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/frame/frame_opr.h"
#include "common/frame/vb_frame_pool.h"
#include "mi/mi_test.h"

namespace {

using qvas::FrameOpr;

std::shared_ptr<qvas::Frame> Sp(int w, int h) {
  return qvas::Frame::InitAutoHwFrame(w, h, qvas::FRAME_TYPE_YUV420SP, 0, 16, 0);
}

void BM_Resize(benchmark::State& state) {
  bool cpu = state.range(2) != 0;
  auto src = Sp(1920, 1080);
  auto dst = Sp(state.range(0), state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(FrameOpr::AutoHwResize(src, dst, cpu));
}
// 640 x 360 is one scaler pass; 300 x 170 needs two.
BENCHMARK(BM_Resize)->Args({640, 360, 1})->Args({640, 360, 0})->Args({300, 170, 1})->Args({300, 170, 0});

void BM_PoolLend(benchmark::State& state) {
  auto pool = qvas::VBFramePool::InitFramePool(640, 640, qvas::FRAME_TYPE_YUV420SP, 4);
  for (auto _ : state) {
    auto f = pool->PopFrame(320, 320);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_PoolLend);

}  // namespace

int main(int argc, char** argv) {
  setenv("MI_SHM_DOMAIN", ("mib" + std::to_string(getpid())).c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  FrameOpr::DestroyStaticResource();
  mi_test::DestroyDomain();
  return 0;
}
