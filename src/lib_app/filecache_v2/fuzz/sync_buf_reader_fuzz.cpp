// Readers of the shared ring follow a segment that another process writes: whatever its bytes
// hold, a reader must neither crash nor read outside the segment, and a record it returns fits
// the caller's buffer. The input picks a ring, the records a writer pushes into it, then bytes
// of its head, index and data to overwrite; readers then look the ring through.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cache/cowmr_queue.h"
#include "heap_segments.h"
#include "shmc/shm_sync_buf.h"

namespace {

const char kName[] = "0x600000";

void ReadAt(const shmc::ShmSyncBuf& r, const shmc::SyncIter& it, std::vector<char>* buf) {
  for (size_t want : {buf->size(), size_t(0), size_t(7)}) {
    shmc::SyncMeta meta;
    size_t len = want;
    int rc = r.Read(it, &meta, buf->data(), &len);
    if (rc == 1 && want != 0 && len > want) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzshm::HeapShmAlloc* alloc = fuzzshm::HeapShmAlloc::Install();
  fuzzshm::Input in(data, size);
  shmc::RemoveSegment(kName);
  const size_t dsize = (in.u8() & 1) ? 21504 : 17000;
  {
    shmc::ShmSyncBuf w;
    if (!w.InitForWrite(kName, dsize)) abort();
    std::vector<char> rec(dsize);
    for (int i = 0, n = in.u8() % 48; i < n; ++i) {
      size_t len = in.u16() % (dsize - shmc::kSyncReserveBytes + 1);
      for (size_t k = 0; k < len; ++k) rec[k] = static_cast<char>(i + k);
      w.Push(rec.data(), len, shmc::SyncStamp{static_cast<uint32_t>(i / 3), static_cast<uint32_t>(i)});
    }
  }
  in.Patch({alloc->Find(kName)}, 64);

  shmc::ShmSyncBuf r;
  if (!r.InitForRead(kName)) return 0;
  std::vector<char> buf(dsize);
  const uint64_t next = r.next_seq();
  for (uint64_t s = next - (next < 64 ? next : 64); s <= next + 1; ++s) {
    shmc::SyncIter it;
    if (r.FindBySeq(s, &it)) ReadAt(r, it, &buf);
  }
  for (uint32_t sec : {0u, 1u, 7u, 100u, 0x80000000u}) {
    shmc::SyncIter it;
    if (r.FindByTime(shmc::SyncStamp{sec, 0}, &it)) ReadAt(r, it, &buf);
  }
  ReadAt(r, r.read_iter(), &buf);
  ReadAt(r, r.write_iter(), &buf);
  for (uint64_t pos : {uint64_t(0), uint64_t(8), uint64_t(dsize - 24), uint64_t(dsize - 8), uint64_t(dsize),
                       uint64_t(in.u32())}) {
    shmc::SyncNodeHead h;
    r.IsValidPos(pos);
    r.GetSyncNodeHead(pos, &h);
    ReadAt(r, shmc::SyncIter{pos}, &buf);
  }

  cache::CowmrQueue q;
  if (q.InitForRead(kName)) {
    uint64_t t = 0;
    int n = q.Read(t, buf.data(), static_cast<int>(buf.size()));
    if (n > static_cast<int>(buf.size())) abort();
  }
  return 0;
}
