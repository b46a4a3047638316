// Loads a host model image through the device interface, runs it on an NV12 picture and compares
// every output with reference floats. Exit status 0 when all outputs agree within the tolerance.
//
//   qvipu_probe IMAGE.img INPUT.nv12 [--ref NAME=FILE.f32]... [--tol 1e-4] [--threads N]
//               [--repeat N]
#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "mi_ipu/mi_ipu.h"

namespace {

std::vector<char> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

int ReadCb(void* dst, int offset, int size, char* ctx) {
  auto* img = reinterpret_cast<std::vector<char>*>(ctx);
  if (offset < 0 || size < 0 || size_t(offset) + size_t(size) > img->size()) return -1;
  std::memcpy(dst, img->data() + offset, size_t(size));
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qvipu_probe IMAGE.img INPUT.nv12 [--ref NAME=FILE.f32]... [--tol T] "
               "[--threads N] [--repeat N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::map<std::string, std::string> refs;
  double tol = 1e-4;
  int threads = 1, repeat = 20;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string v = argv[++i];
    if (a == "--ref" && v.find('=') != std::string::npos) {
      refs[v.substr(0, v.find('='))] = v.substr(v.find('=') + 1);
    } else if (a == "--tol") {
      tol = std::atof(v.c_str());
    } else if (a == "--threads") {
      threads = std::atoi(v.c_str());
    } else if (a == "--repeat") {
      repeat = std::max(1, std::atoi(v.c_str()));
    } else {
      return Usage();
    }
  }
  cv::setNumThreads(threads);

  std::vector<char> image = ReadFile(argv[1]);
  std::vector<char> nv12 = ReadFile(argv[2]);
  MI_IPU_DevAttr_t dev{};
  dev.u32MaxVariableBufSize = 2000000;
  dev.u32YUV420WPitchAlign = 16;
  if (MI_IPU_CreateDevice(&dev, nullptr, nullptr, 0) != MI_SUCCESS) return 1;
  MI_IPU_ChnAttr_t attr{0, 1, 0};
  MI_IPU_CHN chn = 0;
  MI_S32 r = MI_IPU_CreateCHN(&chn, &attr, ReadCb, reinterpret_cast<char*>(&image));
  if (r != MI_SUCCESS) {
    std::fprintf(stderr, "CreateCHN failed: %#x\n", unsigned(r));
    return 1;
  }
  static MI_IPU_SubNet_InputOutputDesc_t desc;
  MI_IPU_GetInOutTensorDesc(chn, &desc);
  const MI_IPU_TensorDesc_t& in = desc.astMI_InputTensorDescs[0];
  const uint32_t h = in.u32TensorShape[1], w = in.u32TensorShape[2], pitch = in.u32InnerMostStride;
  if (nv12.size() != size_t(h) * w * 3 / 2) {
    std::fprintf(stderr, "input must be %u x %u NV12 (%zu bytes)\n", w, h, size_t(h) * w * 3 / 2);
    return 1;
  }
  // The device reads rows at its pitch, as a media-memory frame lays them out.
  std::vector<uint8_t> frame(size_t(pitch) * h * 3 / 2);
  for (uint32_t y = 0; y < h * 3 / 2; ++y) std::memcpy(&frame[size_t(y) * pitch], &nv12[size_t(y) * w], w);
  static MI_IPU_TensorVector_t inputs, outputs;
  inputs.u32TensorCount = 1;
  inputs.astArrayTensors[0].ptTensorData[0] = frame.data();
  inputs.astArrayTensors[0].ptTensorData[1] = frame.data() + size_t(pitch) * h;
  MI_IPU_GetOutputTensors(chn, &outputs);

  double best_ms = 1e30, total_ms = 0;
  for (int i = 0; i < repeat; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    if ((r = MI_IPU_Invoke(chn, &inputs, &outputs)) != MI_SUCCESS) {
      std::fprintf(stderr, "Invoke failed: %#x\n", unsigned(r));
      return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best_ms = std::min(best_ms, ms);
    total_ms += ms;
  }
  std::printf("input %ux%u pitch %u, %d invokes on %d thread(s): best %.3f ms, mean %.3f ms\n", w,
              h, pitch, repeat, threads, best_ms, total_ms / repeat);

  int bad = 0;
  for (MI_U32 k = 0; k < desc.u32OutputTensorCount; ++k) {
    const MI_IPU_TensorDesc_t& o = desc.astMI_OutputTensorDescs[k];
    const uint32_t ow = o.u32TensorShape[3];
    const size_t rows = size_t(o.u32TensorShape[0]) * o.u32TensorShape[1] * o.u32TensorShape[2];
    const auto* base = static_cast<const uint8_t*>(outputs.astArrayTensors[k].ptTensorData[0]);
    std::printf("output %u %s [%u,%u,%u,%u] stride %u bytes", k, o.name, o.u32TensorShape[0],
                o.u32TensorShape[1], o.u32TensorShape[2], ow, o.u32InnerMostStride);
    auto it = refs.find(o.name);
    if (it == refs.end() || o.eElmFormat != MI_IPU_FORMAT_FP32) {
      std::printf("\n");
      continue;
    }
    std::vector<char> ref = ReadFile(it->second);
    if (ref.size() != rows * ow * 4) {
      std::printf(": reference has %zu bytes, expected %zu\n", ref.size(), rows * ow * 4);
      ++bad;
      continue;
    }
    double max_diff = 0;
    for (size_t rr = 0; rr < rows; ++rr) {
      for (uint32_t x = 0; x < ow; ++x) {
        float got, want;
        std::memcpy(&got, base + rr * o.u32InnerMostStride + x * 4, 4);
        std::memcpy(&want, &ref[(rr * ow + x) * 4], 4);
        const double d = std::fabs(double(got) - double(want));
        max_diff = std::isnan(d) ? INFINITY : std::max(max_diff, d);
      }
    }
    const bool ok = max_diff <= tol;
    bad += !ok;
    std::printf(": max |diff| %.3g %s\n", max_diff, ok ? "ok" : "TOO LARGE");
  }
  MI_IPU_PutOutputTensors(chn, &outputs);
  MI_IPU_DestroyCHN(chn);
  MI_IPU_DestroyDevice();
  return bad ? 1 : 0;
}
