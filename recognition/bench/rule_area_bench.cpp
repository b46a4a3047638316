// Rule-area lookups cost one mask read whatever the polygon: the mask lookup against testing the
// same point against the polygon itself, for a 4-point and a 16-point area.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/timing/debug_log_printer.h"
#include "sys/common/rule_area_chn_mng.h"

namespace {

qvas::QvPolygon Area(int n) {
  qvas::QvPolygon p{};
  p.num = n;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    p.points[i] = {static_cast<int32_t>(960 + 900 * std::cos(a)),
                   static_cast<int32_t>(540 + 500 * std::sin(a))};
  }
  return p;
}

// Points spread over the image, the same in both benchmarks.
std::vector<cv::Point_<int>> Probes() {
  std::vector<cv::Point_<int>> pts;
  for (int i = 0; i < 1024; ++i) pts.emplace_back((i * 7919) % 1920, (i * 104729) % 1080);
  return pts;
}

void BM_MaskLookup(benchmark::State& state) {
  qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
  qvas::RuleAreaChnMng area;
  area.setArea(qvas::RULE_TYPE_DETECT, Area(static_cast<int>(state.range(0))));
  const std::vector<cv::Point_<int>> probes = Probes();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(area.isInArea(probes[i++ & 1023]));
}
BENCHMARK(BM_MaskLookup)->Arg(4)->Arg(16);

void BM_PolygonTest(benchmark::State& state) {
  const qvas::QvPolygon p = Area(static_cast<int>(state.range(0)));
  std::vector<cv::Point> contour;
  for (int i = 0; i < p.num; ++i) contour.emplace_back(p.points[i].x, p.points[i].y);
  const std::vector<cv::Point_<int>> probes = Probes();
  size_t i = 0;
  for (auto _ : state) {
    const cv::Point_<int>& q = probes[i++ & 1023];
    benchmark::DoNotOptimize(cv::pointPolygonTest(contour, cv::Point2f(q.x, q.y), false));
  }
}
BENCHMARK(BM_PolygonTest)->Arg(4)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
