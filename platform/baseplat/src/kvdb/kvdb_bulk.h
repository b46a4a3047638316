// BACKUP and RESET of a whole store without holding up the other clients. Work goes in batches
// of up to a hundred-odd keys: the serving thread reads the values of a batch (a quick read of
// files in the page cache), then a worker thread writes their temporaries, syncs them together
// (writeback of all started first, then one fsync each) and renames them into place, while the
// serving thread answers other requests. File system metadata work, which can stall for tens of
// milliseconds, stays off the serving thread.
//
// Each operation acts as of the moment it begins (T):
// - BACKUP saves the store as it was at T. A write to a key whose value has not been read yet
//   first keeps the old value for the backup.
// - RESET gives the store its saved content as of T; a key written after T keeps what was
//   written. While it runs, GET, LIST and DELETE of that store answer as if it had finished.
// One operation runs at a time; others wait in order. Every file is still replaced by rename
// of a synced temporary, so an interruption leaves each key with its old or its new value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include <boost/asio/io_context.hpp>

#include "kvdb_files.h"
#include "qves/event_service.h"

namespace cache {

// Keys whose values one batch carries, and the bytes of values it may hold in memory.
constexpr size_t kKvdbBulkBatchKeys = 128;
constexpr size_t kKvdbBulkBatchBytes = 1024 * 1024;

class KvdbBulk : public std::enable_shared_from_this<KvdbBulk> {
 public:
  // Status (kvproto::Status) and error text of a finished operation.
  typedef std::function<void(uint8_t status, const std::string& err)> Done;

  // Runs on the thread of `io`, which must be the one that serves requests on `files`.
  KvdbBulk(boost::asio::io_context& io, KvdbFiles& files);
  ~KvdbBulk();

  // Queues a BACKUP (kvproto::kOpBackup) or RESET of `store`; `done` runs on the serving thread.
  void Start(uint8_t op, const std::string& store, Done done);
  // Drops what is queued and running (their callers get no answer) and stops the worker.
  void Shutdown();

  // Must be called before a request of the serving thread changes `key` of `store`.
  void BeforeWrite(const std::string& store, const std::string& key);
  // True while a reset of `store` runs: GET, LIST and DELETE of the store then go through the
  // three calls below.
  bool Resetting(const std::string& store) const;
  uint8_t GetDuringReset(const std::string& key, std::string* value, std::string* err);
  uint8_t ListDuringReset(std::vector<std::string>* keys, std::string* err);
  uint8_t DeleteDuringReset(const std::string& key, std::string* err);

 private:
  struct Item;
  struct Touched;
  struct Batch;
  struct Job;

  void Begin();
  void NextBatch();
  static void WriteBatch(Batch* batch);
  void Finish();
  void Complete(uint8_t status, const std::string& err);
  void Note(const std::string& what, const std::string& err);
  void ToWorker(std::function<void()> fn);
  bool InKeys(const std::string& key) const;

  boost::asio::io_context& io_;
  KvdbFiles& files_;
  qves::EventService::Ptr worker_;  // made with the first job
  std::deque<std::unique_ptr<Job>> queue_;  // front() is running
  bool stopped_ = false;
};

}  // namespace cache
