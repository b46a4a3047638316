// The launch list comes from a file that the bus service rewrites: any text must parse without a
// crash into entries that start in priority order, each with its name as first argument.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "supervisor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<supervisor::AppInfo> apps;
  if (!supervisor::ParseLaunchList(std::string(reinterpret_cast<const char*>(data), size), &apps)) return 0;
  for (size_t i = 0; i < apps.size(); ++i) {
    if (apps[i].args.empty() || apps[i].args[0] != apps[i].name) abort();
    if (i > 0 && apps[i - 1].priority > apps[i].priority) abort();
  }
  return 0;
}
