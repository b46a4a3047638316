// The image cache's reader ("0xFF00") takes an image path from a result record, picks the result
// id out of it and reads the image from segments the analyzer writes. Whatever the path and
// whatever the segments' bytes, it must neither crash nor read outside them. The cache holds a
// few images; each input first overwrites bytes of its segments (restored before the next
// input), then is read as the path.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache/ivs_file_cache.h"
#include "cache/key_value.h"
#include "heap_segments.h"

namespace {

const char* const kSegments[] = {"0xFF0010", "0xFF0011", "0xFF0020", "0xFF0021"};

struct Cache {
  std::vector<fuzzshm::HeapShmAlloc::Segment> segs;
  std::vector<std::string> pristine;
  cache::CivsFileCache* reader = nullptr;
};

Cache& Setup() {
  static Cache* cache = [] {
    fuzzshm::HeapShmAlloc* alloc = fuzzshm::HeapShmAlloc::Install();
    auto* c = new Cache;
    static cache::CKeyValue writer;
    if (!writer.Init(cache::CivsFileCache::kBaseName, 32, 256, 16, 1024, 32, false, true)) abort();
    for (uint64_t id = 1; id <= 8; ++id) {
      cache::_QV_PIC_CACHE_DATA info{};
      info.reco_id = id;
      std::string jpeg(1000 + 700 * id, static_cast<char>(id));
      writer.Write(id, &info, sizeof(info), jpeg.data(), static_cast<int>(jpeg.size()), true);
    }
    for (const char* s : kSegments) {
      c->segs.push_back(alloc->Find(s));
      c->pristine.emplace_back(c->segs.back().addr, c->segs.back().size);
    }
    c->reader = cache::CivsFileCache::Instance(true, false, 0, 0, 0, 0, 0);
    if (!c->reader->is_init()) abort();
    shmc::impl::Utils<>::log_func = nullptr;  // the store routes them to syslog
    return c;
  }();
  return *cache;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Cache& c = Setup();
  for (size_t i = 0; i < c.segs.size(); ++i) memcpy(c.segs[i].addr, c.pristine[i].data(), c.segs[i].size);
  fuzzshm::Input in(data, size);
  in.Patch(c.segs, in.u8() % 16);
  const std::string path = in.rest();
  std::string image;
  int rc = c.reader->ReadImage(path, &image);
  uint64_t id = 0;
  if (cache::CivsFileCache::IdFromPath(path, &id) != (rc != cache::kCacheBadPath)) abort();
  std::string info;
  c.reader->Read(id, &info, &image);
  cache::CivsFileCache::String2Int64(path);
  return 0;
}
