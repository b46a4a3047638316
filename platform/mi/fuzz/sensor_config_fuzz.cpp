// The sensor file is read from disk: any bytes must give ports within the limits or an error,
// never a crash or an exception.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../src/sensor_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<mi_sensor::PortConfig> ports;
  std::string error;
  bool ok = mi_sensor::ParseSensorConfig(std::string(reinterpret_cast<const char*>(data), size), &ports, &error);
  if (!ok && (error.empty() || !ports.empty())) std::abort();
  for (const auto& p : ports) {
    if (p.width < mi_sensor::kMinSide || p.width > mi_sensor::kMaxSide || (p.width | p.height) & 1 ||
        p.fps > mi_sensor::kMaxFps || p.depth == 0 || p.depth > mi_sensor::kMaxDepth)
      std::abort();
  }
  return 0;
}
