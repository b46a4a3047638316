// The store's files: one file per key, a second copy beside it, saved defaults in the backup
// root. Not thread-safe: the server calls it from its one event-service thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cache {

class KvdbFiles {
 public:
  KvdbFiles(const std::string& root, const std::string& backup_root,
            const std::vector<std::string>& stores, size_t max_value_size);

  // Makes the store folders and removes temporaries left by a crash.
  void Prepare();

  bool HasStore(const std::string& store) const;
  size_t max_value_size() const { return max_value_size_; }

  // Each returns a kvproto::Status and, when it is not kOk, a text in `err`.
  // Callers have checked the store name and the key.
  uint8_t Get(const std::string& store, const std::string& key, std::string* value,
              std::string* err) const;
  uint8_t Set(const std::string& store, const std::string& key, const std::string& value,
              std::string* err);
  uint8_t Delete(const std::string& store, const std::string& key, std::string* err);
  uint8_t List(const std::string& store, std::vector<std::string>* keys, std::string* err) const;
  uint8_t Backup(const std::string& store, std::string* err);
  uint8_t Reset(const std::string& store, std::string* err);

  std::string StoreDir(const std::string& store) const;
  std::string BackupDir(const std::string& store) const;

 private:
  uint8_t ReadIn(const std::string& dir, const std::string& key, std::string* value,
                 std::string* err) const;
  uint8_t ListIn(const std::string& dir, std::vector<std::string>* keys, std::string* err) const;
  // Replaces `key` and its second copy in the store folder `dir` of root `base`.
  uint8_t WriteIn(const std::string& base, const std::string& dir, const std::string& key,
                  const std::string& value, std::string* err);
  uint8_t RemoveIn(const std::string& dir, const std::string& key, std::string* err);

  std::string root_;
  std::string backup_root_;
  std::vector<std::string> stores_;
  size_t max_value_size_;
};

}  // namespace cache
