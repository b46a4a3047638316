// JSON texts come from the bus, the store and files: parsing must never throw or crash, and a text
// that parses must survive a round trip through the compact writer.
#include <cstdint>
#include <cstdlib>

#include "json_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value v;
  if (!Json::String2Json(reinterpret_cast<const char*>(data), size, v)) return 0;
  const std::string text = Json::toSimpleString(v);
  Json::Value again;
  if (!Json::String2Json(text, again) || Json::toSimpleString(again) != text) std::abort();
  return 0;
}
