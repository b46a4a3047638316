// A shared-memory store of (info, data) value pairs under u64 keys: two
// shmc::ShmHashMap maps, base + "1" for the small info records and base + "2"
// for the bulk data.  One process writes; it evicts its own oldest (smallest)
// keys when the store is full.  Any number of processes read.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "qves/mem_buffer.h"
#include "shmc/shm_hash_map.h"

namespace cache {

// Result codes of the caches.
enum CacheResult {
  kCacheOk = 200,
  kCacheBadPath = -405,
  kCacheNotInit = -408,
  kCacheNotFound = -602,
  kCacheWriteFailed = -603,
};

class CKeyValue {
 public:
  // Routes the shared-memory library's messages to the system log.
  CKeyValue();
  ~CKeyValue();
  CKeyValue(const CKeyValue&) = delete;
  CKeyValue& operator=(const CKeyValue&) = delete;

  // Attaches both maps (read_only), or attaches/creates them for writing
  // (clear: erase every entry first).
  bool Init(const std::string& base, uint32_t key_num, uint32_t info_node_size, uint32_t info_node_num,
            uint32_t data_node_size, uint32_t data_node_num, bool read_only, bool clear);

  // 200, or -603 when the store is full (and evict is off) or the write fails.
  int Write(uint64_t key, const void* info, int info_len, const void* data, int data_len, bool evict);

  // Both values; a null output skips that part.  200 or -602.
  int Read(uint64_t key, std::string* info, std::string* data) const;
  // The data value only.  200 or -602.
  int Read(uint64_t key, std::string* data) const { return Read(key, nullptr, data); }
  // The same, appended to MemBuffers or replacing SharedBuffers' contents.
  int Read(uint64_t key, qves::MemBuffer* info, qves::MemBuffer* data) const {
    std::string i, d;
    int rc = Read(key, info ? &i : nullptr, data ? &d : nullptr);
    if (rc != kCacheOk) return rc;
    if (info) info->WriteBytes(i.data(), i.size());
    if (data) data->WriteBytes(d.data(), d.size());
    return rc;
  }
  int Read(uint64_t key, qves::SharedBuffer* info, qves::SharedBuffer* data) const {
    std::string i, d;
    int rc = Read(key, info ? &i : nullptr, data ? &d : nullptr);
    if (rc != kCacheOk) return rc;
    if (info) info->assign(i);
    if (data) data->assign(d);
    return rc;
  }
  int Read(uint64_t key, qves::MemBuffer* data) const { return Read(key, nullptr, data); }
  int Read(uint64_t key, qves::SharedBuffer* data) const {
    return Read(key, static_cast<qves::SharedBuffer*>(nullptr), data);
  }

  void Delete(uint64_t key);
  // True when both values would fit without eviction.
  bool HasEnoughCapacity(int info_len, int data_len);

  const shmc::ShmHashMap& info_map() const { return kv_info_map_; }
  const shmc::ShmHashMap& data_map() const { return kv_data_map_; }
  // Keys this process wrote and has not removed, smallest first.
  std::set<uint64_t> own_keys() const;

 private:
  bool HasRoom(size_t info_len, size_t data_len) const;
  void EraseKey(uint64_t key);

  shmc::ShmHashMap kv_info_map_;
  shmc::ShmHashMap kv_data_map_;
  mutable std::recursive_mutex mutex_;
  std::set<uint64_t> keys_;
};

}  // namespace cache
