// The simulated sensor's file: which output ports deliver frames, at what size and rate, from
// which source. A pure parser, so a table test and a fuzz target call it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mi/mi_sys_chn.h"

namespace mi_sensor {

// Limits of the file.
constexpr size_t kMaxConfigBytes = 64 * 1024;
constexpr size_t kMaxPorts = 16;
constexpr uint32_t kMinSide = 16;
constexpr uint32_t kMaxSide = 4096;
constexpr uint32_t kMaxFps = 120;
constexpr uint32_t kMaxDepth = 16;
constexpr size_t kMaxPathBytes = 1024;

enum class SourceKind { kPattern, kImages, kNv12File, kFfmpeg };

struct PortConfig {
  MI_SYS_ChnPort_t port{};  // VPE: device 0; LDC: port 0
  uint32_t width = 0;       // even
  uint32_t height = 0;      // even
  uint32_t fps = 0;         // 0: frames only when stepped
  uint32_t depth = 3;       // frames kept ready
  SourceKind source = SourceKind::kPattern;
  std::string path;         // folder, file or ffmpeg input
};

// Parses the file's text. False with a reason in *error for anything outside the format
// (unknown module or source, odd or out-of-range sizes, duplicate ports, missing paths).
bool ParseSensorConfig(const std::string& text, std::vector<PortConfig>* ports, std::string* error);

}  // namespace mi_sensor
