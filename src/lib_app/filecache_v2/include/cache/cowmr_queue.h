// One-writer, many-reader queue of records stamped in microseconds, over the
// shared ring shmc::ShmSyncBuf.  Readers find records by time stamp (or, through
// the ring, by sequence number).
#pragma once

#include <cstdint>

#include "shmc/shm_sync_buf.h"

namespace cache {

class CowmrQueue : public shmc::ShmSyncBuf {
 public:
  CowmrQueue() = default;
  // Detaches the segment; segments are never removed.
  ~CowmrQueue() = default;

  // Attaches or creates the ring "name" with data_size bytes of records.
  bool InitForWrite(const char* name, uint32_t data_size);
  // Attaches an existing ring read-only.
  bool InitForRead(const char* name);

  // Appends a record stamped time_us.  Returns len, or -603.
  int Write(uint64_t time_us, const void* data, int len);
  // Copies the oldest record stamped at or after time_us into buf, sets time_us
  // to its stamp and returns the number of bytes copied; -602 when there is
  // none.  A reader that wants the next record passes the last stamp plus 1.
  int Read(uint64_t& time_us, void* buf, int buf_len);
  using shmc::ShmSyncBuf::Read;
};

}  // namespace cache
