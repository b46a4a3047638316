#include "cache/key_value.h"

#include <syslog.h>

#include <vector>

#include "fc_log.h"

namespace cache {

namespace {

using ShmLog = shmc::impl::Utils<>;

// The shared-memory library's messages go to the system log; the text is
// passed as data, never as a format.
void ShmLogToSyslog(int level, const char* text) {
  int prio = LOG_DEBUG;
  switch (level) {
    case shmc::kLogError: prio = LOG_ERR; break;
    case shmc::kLogWarning: prio = LOG_WARNING; break;
    case shmc::kLogInfo: prio = LOG_INFO; break;
    default: prio = LOG_DEBUG; break;
  }
  syslog(prio, "%s", text);
}

}  // namespace

CKeyValue::CKeyValue() {
  ShmLog::log_level = shmc::kLogDebug;
  ShmLog::log_func = &ShmLogToSyslog;
}

CKeyValue::~CKeyValue() = default;

bool CKeyValue::Init(const std::string& base, uint32_t key_num, uint32_t info_node_size, uint32_t info_node_num,
                     uint32_t data_node_size, uint32_t data_node_num, bool read_only, bool clear) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string shm_key = base + "1";
  if (read_only) {
    if (!kv_info_map_.InitForRead(shm_key)) {
      FC_LOG(3, "ASSERT (!kv_info_map_.InitForRead(shm_key)) is true, then return false");
      return false;
    }
  } else {
    if (!kv_info_map_.InitForWrite(shm_key, key_num, info_node_size, info_node_num)) {
      FC_LOG(3, "ASSERT (!kv_info_map_.InitForWrite(shm_key, key_num, val_node_size, val_node_num)) is true, "
                "then return false");
      return false;
    }
    if (clear) {
      kv_info_map_.TravelEraseIf([](uint64_t key, const std::string&) {
        ShmLog::Log(shmc::kLogInfo, "Erase Info key = %llu.", static_cast<unsigned long long>(key));
        return true;
      });
    }
  }
  shm_key = base + "2";
  if (read_only) {
    if (!kv_data_map_.InitForRead(shm_key)) {
      FC_LOG(3, "ASSERT (!kv_data_map_.InitForRead(shm_key)) is true, then return false");
      return false;
    }
  } else {
    if (!kv_data_map_.InitForWrite(shm_key, key_num, data_node_size, data_node_num)) {
      FC_LOG(3, "ASSERT (!kv_data_map_.InitForWrite(shm_key, key_num, val_node_size, val_node_num)) is true, "
                "then return false");
      return false;
    }
    if (clear) {
      kv_data_map_.TravelEraseIf([](uint64_t key, const std::string&) {
        ShmLog::Log(shmc::kLogInfo, "Erase Data key = %llu.", static_cast<unsigned long long>(key));
        return true;
      });
    }
  }
  return true;
}

bool CKeyValue::HasRoom(size_t info_len, size_t data_len) const {
  return kv_info_map_.has_enough_capacity(info_len) && kv_data_map_.has_enough_capacity(data_len);
}

void CKeyValue::EraseKey(uint64_t key) {
  kv_info_map_.Erase(key);
  kv_data_map_.Erase(key);
  keys_.erase(key);
}

int CKeyValue::Write(uint64_t key, const void* info, int info_len, const void* data, int data_len, bool evict) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (info_len < 0 || data_len < 0) return kCacheWriteFailed;
  const size_t il = static_cast<size_t>(info_len), dl = static_cast<size_t>(data_len);
  if (il > kv_info_map_.links().max_value_len() || dl > kv_data_map_.links().max_value_len()) {
    // Could never fit: evicting would only lose the other entries.
    ShmLog::Log(shmc::kLogError, "The buffer is overflow.");
    return kCacheWriteFailed;
  }
  if (!HasRoom(il, dl)) {
    if (!evict) {
      ShmLog::Log(shmc::kLogError, "The buffer is overflow.");
      return kCacheWriteFailed;
    }
    std::vector<uint64_t> order(keys_.begin(), keys_.end());
    for (uint64_t k : order) {
      ShmLog::Log(shmc::kLogInfo, "Erase key:%llu.", static_cast<unsigned long long>(k));
      EraseKey(k);
      if (HasRoom(il, dl)) break;
    }
  }
  ShmLog::Log(shmc::kLogInfo, "CKeyValue::Write -> hasdatanum:%d,key:%llu.",
              static_cast<int>(kv_data_map_.links().used_buffers()), static_cast<unsigned long long>(key));
  if (!kv_info_map_.Replace(key, info, il)) return kCacheWriteFailed;
  if (!kv_data_map_.Replace(key, data, dl)) {
    // Leave no half entry behind (nor an old data value that no key set tracks).
    EraseKey(key);
    return kCacheWriteFailed;
  }
  keys_.insert(key);
  return kCacheOk;
}

int CKeyValue::Read(uint64_t key, std::string* info, std::string* data) const {
  std::string tmp;
  if (info != nullptr) {
    if (!kv_info_map_.Find(key, &tmp)) {
      ShmLog::Log(shmc::kLogError, "Find Info %llu Error.", static_cast<unsigned long long>(key));
      return kCacheNotFound;
    }
    info->append(tmp);
  }
  if (!kv_data_map_.Find(key, &tmp)) {
    ShmLog::Log(shmc::kLogError, "Find Data %llu Error.", static_cast<unsigned long long>(key));
    return kCacheNotFound;
  }
  if (data != nullptr) data->append(tmp);
  return kCacheOk;
}

void CKeyValue::Delete(uint64_t key) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  EraseKey(key);
}

bool CKeyValue::HasEnoughCapacity(int info_len, int data_len) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (info_len < 0 || data_len < 0) return false;
  return HasRoom(static_cast<size_t>(info_len), static_cast<size_t>(data_len));
}

std::set<uint64_t> CKeyValue::own_keys() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return keys_;
}

}  // namespace cache
