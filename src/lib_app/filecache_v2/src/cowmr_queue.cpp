#include "cache/cowmr_queue.h"

#include "cache/key_value.h"
#include "fc_log.h"

namespace cache {

bool CowmrQueue::InitForWrite(const char* name, uint32_t data_size) {
  if (name == nullptr || !shmc::ShmSyncBuf::InitForWrite(name, data_size)) {
    FC_LOG(3, "InitForRead %s failed.", name ? name : "(null)");
    return false;
  }
  return true;
}

bool CowmrQueue::InitForRead(const char* name) {
  if (name == nullptr || !shmc::ShmSyncBuf::InitForRead(name)) {
    FC_LOG(3, "InitForRead %s failed.", name ? name : "(null)");
    return false;
  }
  return true;
}

int CowmrQueue::Write(uint64_t time_us, const void* data, int len) {
  shmc::SyncStamp ts;
  ts.sec = static_cast<uint32_t>(time_us / 1000000);
  ts.usec = static_cast<uint32_t>(time_us % 1000000);
  if (len < 0 || !Push(data, static_cast<size_t>(len), ts)) {
    FC_LOG(3, "write %d failed.", len);
    return kCacheWriteFailed;
  }
  return len;
}

int CowmrQueue::Read(uint64_t& time_us, void* buf, int buf_len) {
  if (buf_len < 0) return kCacheNotFound;
  shmc::SyncStamp ts;
  ts.sec = static_cast<uint32_t>(time_us / 1000000);
  ts.usec = static_cast<uint32_t>(time_us % 1000000);
  shmc::SyncIter it;
  if (!FindByTime(ts, &it)) return kCacheNotFound;
  shmc::SyncMeta meta;
  size_t len = static_cast<size_t>(buf_len);
  if (len == 0) {
    // Nothing to copy into: a zero length would only ask for the record's size.
    return kCacheNotFound;
  }
  if (shmc::ShmSyncBuf::Read(it, &meta, buf, &len) != 1) return kCacheNotFound;
  time_us = static_cast<uint64_t>(meta.sec) * 1000000 + meta.usec;
  return static_cast<int>(len);
}

}  // namespace cache
