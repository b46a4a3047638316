#include "cache/ivs_file_cache.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "fc_log.h"

namespace cache {

namespace {
std::mutex g_instance_mutex;
}

CivsFileCache* CivsFileCache::Instance(bool read_only, bool clear, uint32_t key_num, uint32_t info_node_size,
                                       uint32_t info_node_num, uint32_t data_node_size, uint32_t data_node_num) {
  // The first call's arguments count for the life of the process.
  static const bool s_read_only = read_only;
  static const bool s_clear = clear;
  static const uint32_t s_key_num = key_num;
  static const uint32_t s_info_node_size = info_node_size;
  static const uint32_t s_info_node_num = info_node_num;
  static const uint32_t s_data_node_size = data_node_size;
  static const uint32_t s_data_node_num = data_node_num;
  static CivsFileCache* s_instance = new CivsFileCache();

  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!s_instance->init_) {
    if (s_instance->Init(s_read_only, s_clear, s_key_num, s_info_node_size, s_info_node_num, s_data_node_size,
                         s_data_node_num)) {
      s_instance->init_ = true;
    } else {
      FC_LOG(3, "CivsFileCache New or Init failed %d.", s_read_only ? 1 : 0);
    }
  }
  return s_instance;
}

bool CivsFileCache::Init(bool read_only, bool clear, uint32_t key_num, uint32_t info_node_size,
                         uint32_t info_node_num, uint32_t data_node_size, uint32_t data_node_num) {
  if (kv_ == nullptr) {
    std::unique_ptr<CKeyValue> kv(new CKeyValue());
    if (!kv->Init(kBaseName, key_num, info_node_size, info_node_num, data_node_size, data_node_num, read_only,
                  clear)) {
      FC_LOG(3, "failed. %d", read_only ? 1 : 0);
      return false;
    }
    kv_ = std::move(kv);
    FC_LOG(6, "success.");
  }
  return true;
}

int CivsFileCache::Write(const uint64_t& id, const void* info, int info_len, const void* data, int data_len,
                         bool evict) {
  if (!init_) {
    FC_LOG(3, "handle is not init");
    return kCacheNotInit;
  }
  return kv_->Write(id, info, info_len, data, data_len, evict);
}

int CivsFileCache::Read(const uint64_t& id, std::string* info, std::string* data) {
  if (!init_) {
    FC_LOG(3, "handle is not init");
    return kCacheNotInit;
  }
  return kv_->Read(id, info, data);
}

int64_t CivsFileCache::String2Int64(const std::string& text) {
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  return static_cast<int64_t>(v);
}

bool CivsFileCache::IdFromPath(const std::string& path, uint64_t* id) {
  size_t at = path.find("_R");
  if (at == std::string::npos) return false;
  std::string digits = path.substr(at + 2);
  size_t cut = digits.find('_');
  if (cut != std::string::npos) digits.resize(cut);
  // A usable id is a plain non-negative decimal number that fits 64 bits.
  const char* s = digits.c_str();
  if (!((*s >= '0' && *s <= '9') || *s == '-')) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(s, &end, 10);
  if (end == s || errno == ERANGE || v < 0) return false;
  *id = static_cast<uint64_t>(v);
  return true;
}

int CivsFileCache::ReadImage(const std::string& path, std::string* data) {
  if (!init_) {
    FC_LOG(3, "handle is not init");
    return kCacheNotInit;
  }
  uint64_t id = 0;
  if (!IdFromPath(path, &id)) return kCacheBadPath;
  return kv_->Read(id, data);
}

int CivsFileCache::Delete(const uint64_t& id) {
  if (!init_) {
    FC_LOG(3, "handle is not init");
    return kCacheNotInit;
  }
  kv_->Delete(id);
  return kCacheOk;
}

bool CivsFileCache::HasEnoughCapacity(int info_len, int data_len) {
  if (!init_) {
    FC_LOG(3, "handle is not init");
    return false;
  }
  return kv_->HasEnoughCapacity(info_len, data_len);
}

}  // namespace cache
