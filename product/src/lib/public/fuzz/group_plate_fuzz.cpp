// Group records travel between the cameras of a device group: one camera's result
// (SGrupPlateInfo) or an entry/exit pair (SGroupPlateInforPair), both framed by length words that
// the sender chose. Every input goes through both unpackers; whatever unpacks must round-trip.
#include <cstdint>

#include "ivs_result_info.h"
#include "record_oracle.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  recfuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const int n = static_cast<int>(size);

  SGrupPlateInfo one;
  if (one.unpack(bytes, n)) {
    recfuzz::CheckTexts(one.info.param);
    recfuzz::CheckRoundTrip(
        one,
        [](SGrupPlateInfo& out, const std::string& s) {
          return out.unpack(s.data(), static_cast<int>(s.size()));
        },
        recfuzz::SameGroup);
  }

  SGroupPlateInforPair pair;
  if (pair.unpack(bytes, n)) {
    recfuzz::CheckTexts(pair.enter.info.param);
    recfuzz::CheckTexts(pair.leave.info.param);
    recfuzz::CheckRoundTrip(
        pair,
        [](SGroupPlateInforPair& out, const std::string& s) {
          return out.unpack(s.data(), static_cast<int>(s.size()));
        },
        [](const SGroupPlateInforPair& a, const SGroupPlateInforPair& b) {
          return recfuzz::SameGroup(a.enter, b.enter) && recfuzz::SameGroup(a.leave, b.leave);
        });
  }
  return 0;
}
