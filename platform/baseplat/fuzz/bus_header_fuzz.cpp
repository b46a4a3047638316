// The bus header decoder on arbitrary 32 bytes: a header it accepts keeps the documented limits
// and encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../src/bus/dp_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace dpwire = qves::dpwire;
  if (size < dpwire::kHeaderSize) return 0;
  dpwire::Header h;
  dpwire::Parse r = dpwire::DecodeHeader(data, &h);
  if (!dpwire::ParseText(r)) std::abort();
  // The rest of the input as a method name: the check never reads past it.
  dpwire::ValidMethod(reinterpret_cast<const char*>(data) + dpwire::kHeaderSize,
                      size - dpwire::kHeaderSize);
  if (r != dpwire::Parse::kFrame) return 0;
  if (h.method_len > dpwire::kMaxMethod || h.body_len > dpwire::kMaxBody) std::abort();
  std::string again;
  // Lengths are rewritten from the arguments; everything else must come back unchanged.
  dpwire::AppendFrame(&again, h, nullptr, 0, nullptr, 0);
  if (again.size() != dpwire::kHeaderSize || std::memcmp(again.data(), data, 8) != 0 ||
      std::memcmp(again.data() + 10, data + 10, 18) != 0) {
    std::abort();
  }
  return 0;
}
