// Answer frames as the store client reads them from whatever listens on the store's port.
#include "kvdb_frame_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvdbfuzz::Run(kvdbfuzz::kp::FrameReader::kAnswers, 64u * 1024 * 1024, data, size);
  return 0;
}
