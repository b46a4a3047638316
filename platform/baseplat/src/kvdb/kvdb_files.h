// The store's files: one file per key, a second copy beside it, saved defaults in the backup
// root. Not thread-safe: the server calls it from its one event-service thread, except for the
// static members marked safe on any thread.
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

  std::string StoreDir(const std::string& store) const;
  std::string BackupDir(const std::string& store) const;
  // Folder of the temporaries of writes under root `base`.
  static std::string TmpDir(const std::string& base);
  const std::string& root() const { return root_; }
  const std::string& backup_root() const { return backup_root_; }

  // Pieces of whole-store operations, which sync many files at once (see KvdbBulk).
  // `dir` is a store folder of either root.
  uint8_t ReadIn(const std::string& dir, const std::string& key, std::string* value,
                 std::string* err) const;
  // The keys in `dir`, sorted. Safe on any thread.
  static uint8_t ListIn(const std::string& dir, std::vector<std::string>* keys, std::string* err);
  // Removes `key` and its second copy; the folder is synced only when `sync`.
  uint8_t RemoveIn(const std::string& dir, const std::string& key, std::string* err,
                   bool sync = true);
  // RemoveIn without the sync; safe on any thread.
  static uint8_t RemoveFiles(const std::string& dir, const std::string& key, std::string* err);
  // Writes `value` to the two temporaries of one key in TmpDir(base), not synced; on failure
  // nothing is left behind. Safe on any thread.
  static uint8_t WriteTemps(const std::string& base, const std::string& value, std::string tmps[2],
                            std::string* err);
  // Renames synced temporaries over `key` and its second copy in `dir`; the folder is not
  // synced. On failure the temporaries not yet used are removed.
  static uint8_t InstallTemps(const std::string& dir, const std::string& key, std::string tmps[2],
                              std::string* err);
  // Makes the content of every file in `paths` durable. Safe on any thread.
  static bool SyncFiles(const std::vector<std::string>& paths, std::string* err);
  static bool SyncFolder(const std::string& dir, std::string* err);

 private:
  // Replaces `key` and its second copy in the store folder `dir` of root `base`.
  uint8_t WriteIn(const std::string& base, const std::string& dir, const std::string& key,
                  const std::string& value, std::string* err);

  std::string root_;
  std::string backup_root_;
  std::vector<std::string> stores_;
  size_t max_value_size_;
};

}  // namespace cache
