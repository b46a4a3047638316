// The store of result images shared by the daemons ("0xFF00"): the analyzer
// writes an info record and the JPEG bytes of every image under the result's
// id; the daemons that push, show or send results read them by id or by the
// image path of the result record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cache/key_value.h"

namespace cache {

// Info record written with each result's scene image (200 bytes).
struct _QV_PIC_CACHE_DATA {
  uint64_t reco_id;        // result id
  uint8_t reserved0[12];
  int32_t trigger;         // trigger type
  uint32_t time;           // result time, seconds since the epoch
  uint8_t reserved1[76];
  char plate[24];          // license of the first plate
  char reco_time[24];      // result time as text
  char plate2[24];         // license of the second plate
  char plate3[24];         // license of the third plate
};
static_assert(sizeof(_QV_PIC_CACHE_DATA) == 200, "image info record is 200 bytes");
static_assert(offsetof(_QV_PIC_CACHE_DATA, trigger) == 20 && offsetof(_QV_PIC_CACHE_DATA, time) == 24, "layout");
static_assert(offsetof(_QV_PIC_CACHE_DATA, plate) == 104 && offsetof(_QV_PIC_CACHE_DATA, reco_time) == 128,
              "layout");
static_assert(offsetof(_QV_PIC_CACHE_DATA, plate2) == 152 && offsetof(_QV_PIC_CACHE_DATA, plate3) == 176,
              "layout");

class CivsFileCache {
 public:
  static constexpr const char* kBaseName = "0xFF00";

  // The process's cache.  The first call's arguments are kept and used for
  // every initialisation attempt; later arguments are ignored.  While the cache
  // is not initialised (a reader started before the writer), each call tries
  // again.  The writer (analyzer) passes read_only false and clear true.
  static CivsFileCache* Instance(bool read_only, bool clear, uint32_t key_num, uint32_t info_node_size,
                                 uint32_t info_node_num, uint32_t data_node_size, uint32_t data_node_num);

  // 200, -603 (full or failed), -408 (not initialised).
  int Write(const uint64_t& id, const void* info, int info_len, const void* data, int data_len, bool evict);
  // 200, -602 (no such id), -408.
  int Read(const uint64_t& id, std::string* info, std::string* data);
  int Read(const uint64_t& id, qves::MemBuffer* info, qves::MemBuffer* data) {
    std::string i, d;
    int rc = Read(id, info ? &i : nullptr, data ? &d : nullptr);
    if (rc != kCacheOk) return rc;
    if (info) info->WriteBytes(i.data(), i.size());
    if (data) data->WriteBytes(d.data(), d.size());
    return rc;
  }
  int Read(const uint64_t& id, qves::SharedBuffer* info, qves::SharedBuffer* data) {
    std::string i, d;
    int rc = Read(id, info ? &i : nullptr, data ? &d : nullptr);
    if (rc != kCacheOk) return rc;
    if (info) info->assign(i);
    if (data) data->assign(d);
    return rc;
  }
  // The image of the id named in path ("..._R<id>_..."): 200, -602, -405 (no
  // usable id in the path), -408.
  int ReadImage(const std::string& path, std::string* data);
  int ReadImage(const std::string& path, qves::MemBuffer* data) {
    std::string d;
    int rc = ReadImage(path, &d);
    if (rc == kCacheOk && data) data->WriteBytes(d.data(), d.size());
    return rc;
  }
  int ReadImage(const std::string& path, qves::SharedBuffer* data) {
    std::string d;
    int rc = ReadImage(path, &d);
    if (rc == kCacheOk && data) data->assign(d);
    return rc;
  }
  // 200 or -408.
  int Delete(const uint64_t& id);
  bool HasEnoughCapacity(int info_len, int data_len);

  // Leading decimal number of text (0 when it does not start with one).
  static int64_t String2Int64(const std::string& text);
  // The id a path names; false when it names none.
  static bool IdFromPath(const std::string& path, uint64_t* id);

  bool is_init() const { return init_; }

 private:
  CivsFileCache() = default;
  bool Init(bool read_only, bool clear, uint32_t key_num, uint32_t info_node_size, uint32_t info_node_num,
            uint32_t data_node_size, uint32_t data_node_num);

  bool init_ = false;
  std::unique_ptr<CKeyValue> kv_;
};

}  // namespace cache
