// Keys and store names from requests become file names: a name that passes the check stays
// inside its folder, never names a second copy, and keeps a listing of one key per line
// unambiguous; its log form is one line of printable ASCII.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../src/kvdb/kvdb_protocol.h"
#include "cache/kvdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const bool key = cache::KvdbIsValidKey(name);
  const bool store = cache::KvdbIsValidStoreName(name);
  if (store && (!key || name[0] == '.')) std::abort();
  if (key) {
    if (name.empty() || name.size() > cache::kKvdbMaxKeyLength) std::abort();
    for (char c : name) {
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '/' || u < 0x20 || u == 0x7f) std::abort();
    }
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "_bak") == 0) std::abort();
    const std::filesystem::path dir("/mnt/usr/kvdb/kvdb");
    const std::filesystem::path file = (dir / name).lexically_normal();
    if (file.parent_path() != dir || file.filename() != name) std::abort();
  }
  const std::string shown = cache::kvproto::Printable(name);
  if (shown.size() > 4 * cache::kvproto::kMaxPrintable + 3) std::abort();
  for (char c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '"') std::abort();
  }
  return 0;
}
