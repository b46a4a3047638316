// A scene script as the tracking tests and the dump tool read it from a file, and a detection
// node's JSON form: neither parser may throw or crash, and an accepted scene plays through the
// track graph.
#include <json/reader.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "common/timing/debug_log_printer.h"
#include "track/lib/track_core.h"
#include "track_scene.h"

namespace {
constexpr size_t kFuzzMaxPlayedFrames = 40;  // keeps one input fast
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    qvas::SetDebugPrintLevel(qvas::LP_LEVEL_NONE);
    return std::freopen("/dev/null", "w", stdout) != nullptr;  // the graph traces every frame
  }();
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);

  Json::CharReaderBuilder b;
  b.settings_["stackLimit"] = 64;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  Json::Value v;
  std::string errs;
  bool parsed = false;
  try {
    parsed = reader->parse(text.data(), text.data() + text.size(), &v, &errs);
  } catch (const std::exception&) {  // the reader throws past its nesting limit
  }
  if (parsed) {
    auto node = qvas::PBase::CreatePBaseFromJson(v);
    if (!node || qvas::PBase::CreatePBaseFromJson(node->ToJson())->ToJson() != node->ToJson()) __builtin_trap();
  }

  track_testing::TrackScene scene;
  std::string error;
  if (!track_testing::ParseTrackScene(text, scene, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (scene.frames.size() > kFuzzMaxPlayedFrames) scene.frames.resize(kFuzzMaxPlayedFrames);
  track_testing::PlayScene(scene, nullptr);
  return 0;
}
