// A packed result (552 raw bytes, then JSON text) comes from another daemon over the bus: unpack
// must never crash, its text fields must end inside their widths, and a result that unpacks must
// pack and unpack again to the same record with the same bytes.
#include <cstdint>

#include "ivs_result_info.h"
#include "record_oracle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  recfuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SIvsResultInfo r;
  if (!r.unpack(reinterpret_cast<const char*>(data), size)) return 0;
  recfuzz::CheckTexts(r.param);
  recfuzz::CheckRoundTrip(
      r, [](SIvsResultInfo& out, const std::string& s) { return out.unpack(s); },
      recfuzz::SameResult);
  return 0;
}
