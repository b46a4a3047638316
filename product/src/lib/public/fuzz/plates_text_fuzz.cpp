// The "plates" array arrives as JSON text of its own (the recognition daemon's result message):
// unpacking it must never crash, and plates that unpack must pack to text that unpacks to the
// same plates and packs to the same text.
#include <cstdint>
#include <string>

#include "ivs_result_info.h"
#include "record_oracle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  recfuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SIvsResultInfo r;
  if (!r.unpackplates(reinterpret_cast<const char*>(data), size)) return 0;
  std::string text;
  recfuzz::Check(r.packplates(text));
  SIvsResultInfo again;
  recfuzz::Check(again.unpackplates(text.data(), text.size()));
  recfuzz::Check(recfuzz::SamePlates(r.plates, again.plates));
  std::string text2;
  recfuzz::Check(again.packplates(text2));
  recfuzz::Check(text2 == text);
  return 0;
}
