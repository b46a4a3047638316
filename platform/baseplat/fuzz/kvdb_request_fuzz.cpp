// Request frames come from any local process that connects to the store: cutting them must
// never crash, hold more memory than arrived, or depend on how the bytes were split.
#include "kvdb_frame_fuzz_common.h"

#include "cache/kvdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kvdbfuzz::Run(kvdbfuzz::kp::FrameReader::kRequests, cache::kKvdbMaxValueSize, data, size);
  return 0;
}
