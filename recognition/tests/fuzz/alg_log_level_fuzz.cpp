// The level file's text as any process could have written it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/timing/debug_log_printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int level = qvas::ParseAlgLogLevel(reinterpret_cast<const char*>(data), size);
  if (level < -1 || level > qvas::LP_LEVEL_NONE) abort();
  return 0;
}
