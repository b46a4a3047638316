// Readers of the shared hash maps (the key-value store and, through it, the image cache) follow
// segments that another process writes: whatever their bytes hold, a reader must neither crash
// nor read outside them. The input picks the values a writer stores, then bytes of the four
// segments (hash tables and block tables of both maps) to overwrite; a fresh reader then
// attaches and reads every key.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache/key_value.h"
#include "heap_segments.h"
#include "shmc/shm_hash_map.h"

namespace {

const char kBase[] = "0x7A05";
const char* const kSegments[] = {"0x7A0510", "0x7A0511", "0x7A0520", "0x7A0521"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzshm::HeapShmAlloc* alloc = fuzzshm::HeapShmAlloc::Install();
  fuzzshm::Input in(data, size);
  for (const char* s : kSegments) shmc::RemoveSegment(s);
  {
    cache::CKeyValue w;
    shmc::impl::Utils<>::log_func = nullptr;  // the store's constructor routes them to syslog
    if (!w.Init(kBase, 16, 48, 24, 200, 24, false, true)) abort();
    for (int i = 0, n = in.u8() % 12; i < n; ++i) {
      uint64_t key = in.u8();
      std::string info(in.u8() % 100 + 1, static_cast<char>('a' + i));
      std::string value(in.u16() % 2000 + 1, static_cast<char>('A' + i));
      w.Write(key, info.data(), static_cast<int>(info.size()), value.data(), static_cast<int>(value.size()), true);
    }
  }
  std::vector<fuzzshm::HeapShmAlloc::Segment> segs;
  for (const char* s : kSegments) segs.push_back(alloc->Find(s));
  in.Patch(segs, 64);

  cache::CKeyValue r;
  shmc::impl::Utils<>::log_func = nullptr;
  if (!r.Init(kBase, 0, 0, 0, 0, 0, true, false)) return 0;
  for (uint64_t key = 0; key < 256; ++key) {
    std::string info, value;
    r.Read(key, &info, &value);
  }
  shmc::ShmHashMap map;
  if (map.InitForRead(std::string(kBase) + "2")) {
    std::string value;
    map.Find(in.u32(), &value);
  }
  return 0;
}
