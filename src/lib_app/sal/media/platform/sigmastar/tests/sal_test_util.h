// Helpers of the media-layer tests: media memory through the media system, NV12 frames in it,
// and a sensor file for the simulated sensor.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "baseplat_testing/temp_dir.h"
#include "common/qv_media_common.h"
#include "mi/mi_sensor.h"
#include "mi_testing/domain_environment.h"
#include "qv_sys/qv_sys.h"
#include "qves/singleton.h"

namespace sal_testing {

inline SAL::QVSys* Sys() { return qves::Singleton<SAL::QVSys>::GetInstance(); }

// A mapped media-memory buffer, freed at the end of the test.
struct Mem {
  explicit Mem(uint64_t size) { EXPECT_EQ(Sys()->AllocMediaMem(&m, size, true, false), 0); }
  ~Mem() { Sys()->FreeMediaMem(&m); }
  uint8_t* p() const { return static_cast<uint8_t*>(m.virAddr); }
  SAL::QVMediaMem m{};
};

// An NV12 (or NV21) frame of w x h with stride w rounded to 16, filled with a ramp.
struct Frame {
  Frame(uint32_t w, uint32_t h, SAL::QVPixelFormat fmt = SAL::QV_PIXEL_FORMAT_NV12)
      : stride(SAL::AlignUp(w, 16)), mem(static_cast<uint64_t>(SAL::AlignUp(w, 16)) * h * 3 / 2) {
    memset(&f, 0, sizeof(f));
    f.platform = SAL::kPlatformSigmastar;
    f.poolId = -1;
    f.width = w;
    f.height = h;
    f.enPixelFormat = fmt;
    f.enField = SAL::QV_VIDEO_FIELD_FRAME;
    f.stride[0] = f.stride[1] = stride;
    f.phyAddr[0] = mem.m.phyAddr;
    f.phyAddr[1] = mem.m.phyAddr + static_cast<uint64_t>(stride) * h;
    f.virAddr[0] = mem.p();
    f.virAddr[1] = mem.p() + static_cast<size_t>(stride) * h;
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) mem.p()[y * stride + x] = static_cast<uint8_t>(16 + (x + 2 * y) % 200);
    for (uint32_t y = 0; y < h / 2; ++y)
      for (uint32_t x = 0; x < w; ++x) mem.p()[(h + y) * stride + x] = static_cast<uint8_t>(x & 1 ? 150 : 100);
  }
  uint32_t stride;
  Mem mem;
  SAL::QVVideoFrameInfo f;
};

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Points the simulated sensor at a file holding `json` (restarting it).
inline void UseSensorFile(const baseplat_testing::TempDir& dir, const std::string& json) {
  std::string path = dir.path() + "/mi_sensor.json";
  WriteFile(path, json);
  setenv("MI_SENSOR_CONFIG", path.c_str(), 1);
  mi_test::SensorStop();
  std::string error;
  ASSERT_TRUE(mi_test::SensorStart(&error)) << error;
}

// Output of a command (standard output only).
inline std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace sal_testing
