#include "kvdb_bulk.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <boost/asio/post.hpp>

#include "kvdb_log.h"
#include "kvdb_protocol.h"

namespace cache {

// One key of a batch.
struct KvdbBulk::Item {
  std::string key;
  std::string value;
  bool remove = false;   // BACKUP: the key was gone at T, drop it from the saved content
  std::string tmps[2];   // written by the worker
  uint8_t status = kvproto::kOk;
  std::string err;
};

// Keys written by clients since a reset began. Only the serving thread changes `keys`, under
// `mu`; the worker holds `mu` across the check and the renames of one key, so a client's write
// and the reset's rename of one key never cross. The serving thread reads without the lock.
struct KvdbBulk::Touched {
  std::mutex mu;
  std::set<std::string> keys;
  bool Has(const std::string& key) const { return keys.count(key) > 0; }
  void Add(const std::string& key) {
    std::lock_guard<std::mutex> lock(mu);
    keys.insert(key);
  }
};

struct KvdbBulk::Batch {
  std::string base;  // root whose files the batch replaces
  std::string dst;   // store folder the batch replaces files in
  std::shared_ptr<Touched> touched;  // RESET only
  std::vector<Item> items;
  uint8_t result = kvproto::kOk;
  std::string err;  // the first failure
  void Note(const std::string& what, const std::string& e) {
    if (result != kvproto::kOk) return;
    result = kvproto::kIoError;
    err = what + ": " + e;
  }
};

struct KvdbBulk::Job {
  uint8_t op = 0;
  std::string store;
  Done done;
  std::string src, dst;  // folder read and folder written
  // BACKUP: the store's keys at T; RESET: the saved keys at T. Sorted. Keys of `dst` not in
  // it are removed at the end.
  std::shared_ptr<std::vector<std::string>> keys = std::make_shared<std::vector<std::string>>();
  size_t next = 0;  // keys[next..] have not been read yet
  // BACKUP: values at T of keys written before they were read ("" with `absent` for a key
  // that did not exist).
  std::map<std::string, std::pair<bool, std::string>> kept;
  // RESET: keys written since T, which the reset leaves alone.
  std::shared_ptr<Touched> touched = std::make_shared<Touched>();
  uint8_t result = kvproto::kOk;
  std::string err;
};

KvdbBulk::KvdbBulk(boost::asio::io_context& io, KvdbFiles& files) : io_(io), files_(files) {}

KvdbBulk::~KvdbBulk() { Shutdown(); }

void KvdbBulk::Shutdown() {
  stopped_ = true;
  if (!queue_.empty()) {
    KVDB_LOG(4, "%s of store %s abandoned at shutdown", kvproto::OpName(queue_.front()->op),
             queue_.front()->store.c_str());
  }
  queue_.clear();
  if (worker_) {
    // Waits for the batch in hand; its temporaries are cleared at the next start.
    worker_->Stop();
    worker_.reset();
  }
}

void KvdbBulk::Start(uint8_t op, const std::string& store, Done done) {
  if (stopped_) return;
  std::unique_ptr<Job> job(new Job);
  job->op = op;
  job->store = store;
  job->done = std::move(done);
  queue_.push_back(std::move(job));
  if (queue_.size() == 1) Begin();
}

void KvdbBulk::ToWorker(std::function<void()> fn) {
  if (!worker_) worker_ = qves::EventService::CreateEventService(nullptr, "kvdb_sync");
  worker_->PostTask(std::move(fn));
}

void KvdbBulk::Note(const std::string& what, const std::string& err) {
  Job& job = *queue_.front();
  if (job.result != kvproto::kOk) return;
  job.result = kvproto::kIoError;
  job.err = what + ": " + err;
}

void KvdbBulk::Begin() {
  Job& job = *queue_.front();
  const bool backup = job.op == kvproto::kOpBackup;
  KVDB_LOG(6, backup ? "saving store %s as its default content"
                     : "resetting store %s to its default content",
           job.store.c_str());
  job.src = backup ? files_.StoreDir(job.store) : files_.BackupDir(job.store);
  job.dst = backup ? files_.BackupDir(job.store) : files_.StoreDir(job.store);
  std::string err;
  if (files_.ListIn(job.src, job.keys.get(), &err) != kvproto::kOk) {
    Complete(kvproto::kIoError, err);
    return;
  }
  NextBatch();
}

bool KvdbBulk::InKeys(const std::string& key) const {
  const Job& job = *queue_.front();
  return std::binary_search(job.keys->begin(), job.keys->end(), key);
}

void KvdbBulk::NextBatch() {
  Job& job = *queue_.front();
  const bool backup = job.op == kvproto::kOpBackup;
  auto batch = std::make_shared<Batch>();
  batch->base = backup ? files_.backup_root() : files_.root();
  batch->dst = job.dst;
  if (!backup) batch->touched = job.touched;
  size_t bytes = 0;
  while (job.next < job.keys->size() && batch->items.size() < kKvdbBulkBatchKeys &&
         bytes < kKvdbBulkBatchBytes) {
    const std::string& key = (*job.keys)[job.next++];
    if (!backup && job.touched->Has(key)) continue;
    Item item;
    item.key = key;
    auto kept = job.kept.find(key);
    if (kept != job.kept.end()) {
      item.remove = !kept->second.first;
      item.value.swap(kept->second.second);
      job.kept.erase(kept);
    } else {
      std::string err;
      uint8_t st = files_.ReadIn(job.src, key, &item.value, &err);
      if (st == kvproto::kNotFound) {
        // Removed behind the server's back since T: a backup drops it, a reset has nothing
        // to bring back.
        if (!backup) continue;
        item.remove = true;
      } else if (st != kvproto::kOk) {
        Note(kvproto::OpName(job.op) + std::string(" of ") + key, err);
        continue;
      }
    }
    bytes += item.value.size();
    batch->items.push_back(std::move(item));
  }
  if (batch->items.empty()) {
    Finish();
    return;
  }
  // The slow part, off the serving thread: temporaries written, synced together, renamed.
  std::weak_ptr<KvdbBulk> weak = shared_from_this();
  boost::asio::io_context* io = &io_;
  ToWorker([weak, io, batch] {
    WriteBatch(batch.get());
    boost::asio::post(*io, [weak, batch] {
      auto self = weak.lock();
      if (!self || self->stopped_ || self->queue_.empty()) return;
      Job& job = *self->queue_.front();
      if (batch->result != kvproto::kOk && job.result == kvproto::kOk) {
        job.result = batch->result;
        job.err = batch->err;
      }
      self->NextBatch();
    });
  });
}

// Worker thread.
void KvdbBulk::WriteBatch(Batch* batch) {
  std::vector<std::string> written;
  for (Item& item : batch->items) {
    if (item.remove) continue;
    item.status = KvdbFiles::WriteTemps(batch->base, item.value, item.tmps, &item.err);
    if (item.status == kvproto::kOk) written.insert(written.end(), item.tmps, item.tmps + 2);
    std::string().swap(item.value);
  }
  std::string err;
  const bool synced = KvdbFiles::SyncFiles(written, &err);
  for (Item& item : batch->items) {
    const std::string what = "copy of " + item.key;
    if (item.remove) {
      if (KvdbFiles::RemoveFiles(batch->dst, item.key, &err) == kvproto::kIoError)
        batch->Note(what, err);
      continue;
    }
    if (item.status != kvproto::kOk) {
      batch->Note(what, item.err);
      continue;
    }
    if (!synced) {
      for (const std::string& t : item.tmps) ::unlink(t.c_str());
      batch->Note(what, err);
      continue;
    }
    std::unique_lock<std::mutex> lock;
    if (batch->touched) {
      lock = std::unique_lock<std::mutex>(batch->touched->mu);
      if (batch->touched->keys.count(item.key)) {
        // Written by a client since the reset began: the client's value stays.
        for (const std::string& t : item.tmps) ::unlink(t.c_str());
        continue;
      }
    }
    if (KvdbFiles::InstallTemps(batch->dst, item.key, item.tmps, &item.err) != kvproto::kOk)
      batch->Note(what, item.err);
  }
}

void KvdbBulk::Finish() {
  Job& job = *queue_.front();
  const bool backup = job.op == kvproto::kOpBackup;
  // Keys of the written folder that the operation does not bring are removed by the worker,
  // which then makes every rename and removal durable before the answer. Listing the folder now
  // rather than at T changes nothing: a key a client made since T is in `touched`.
  auto batch = std::make_shared<Batch>();
  batch->dst = job.dst;
  if (!backup) batch->touched = job.touched;
  std::shared_ptr<const std::vector<std::string>> keys = job.keys;
  std::weak_ptr<KvdbBulk> weak = shared_from_this();
  boost::asio::io_context* io = &io_;
  ToWorker([weak, io, batch, keys] {
    std::string err;
    std::vector<std::string> present;
    if (KvdbFiles::ListIn(batch->dst, &present, &err) != kvproto::kOk) batch->Note("list", err);
    for (const std::string& key : present) {
      if (std::binary_search(keys->begin(), keys->end(), key)) continue;
      std::unique_lock<std::mutex> lock;
      if (batch->touched) {
        lock = std::unique_lock<std::mutex>(batch->touched->mu);
        if (batch->touched->keys.count(key)) continue;
      }
      if (KvdbFiles::RemoveFiles(batch->dst, key, &err) == kvproto::kIoError)
        batch->Note("removing " + key, err);
    }
    // A folder that was never made (nothing saved yet, nothing to save) has nothing to sync.
    if (::access(batch->dst.c_str(), F_OK) == 0 && !KvdbFiles::SyncFolder(batch->dst, &err))
      batch->Note("sync", err);
    boost::asio::post(*io, [weak, batch] {
      auto self = weak.lock();
      if (!self || self->stopped_ || self->queue_.empty()) return;
      Job& job = *self->queue_.front();
      if (batch->result != kvproto::kOk && job.result == kvproto::kOk) {
        job.result = batch->result;
        job.err = batch->err;
      }
      self->Complete(job.result, job.err);
    });
  });
}

void KvdbBulk::Complete(uint8_t status, const std::string& err) {
  std::unique_ptr<Job> job = std::move(queue_.front());
  queue_.pop_front();
  if (status != kvproto::kOk)
    KVDB_LOG(3, "%s of store %s: %s", kvproto::OpName(job->op), job->store.c_str(), err.c_str());
  if (!queue_.empty()) Begin();
  if (job->done) job->done(status, err);
}

void KvdbBulk::BeforeWrite(const std::string& store, const std::string& key) {
  if (queue_.empty() || queue_.front()->store != store) return;
  Job& job = *queue_.front();
  if (job.op == kvproto::kOpReset) {
    job.touched->Add(key);
    return;
  }
  // BACKUP: keep the value as of T when it has not been read yet.
  auto it = std::lower_bound(job.keys->begin(), job.keys->end(), key);
  if (it == job.keys->end() || *it != key) return;
  if (static_cast<size_t>(it - job.keys->begin()) < job.next || job.kept.count(key)) return;
  std::string value, err;
  uint8_t st = files_.ReadIn(job.src, key, &value, &err);
  if (st == kvproto::kOk) {
    job.kept[key] = std::make_pair(true, std::move(value));
  } else if (st == kvproto::kNotFound) {
    job.kept[key] = std::make_pair(false, std::string());
  } else {
    Note("backup of " + key, err);
  }
}

bool KvdbBulk::Resetting(const std::string& store) const {
  return !queue_.empty() && queue_.front()->op == kvproto::kOpReset &&
         queue_.front()->store == store;
}

uint8_t KvdbBulk::GetDuringReset(const std::string& key, std::string* value, std::string* err) {
  Job& job = *queue_.front();
  if (job.touched->Has(key)) return files_.ReadIn(job.dst, key, value, err);
  if (!InKeys(key)) {
    *err = "no such key";
    return kvproto::kNotFound;
  }
  return files_.ReadIn(job.src, key, value, err);
}

uint8_t KvdbBulk::ListDuringReset(std::vector<std::string>* keys, std::string* err) {
  Job& job = *queue_.front();
  std::vector<std::string> now;
  uint8_t st = files_.ListIn(job.dst, &now, err);
  if (st != kvproto::kOk) return st;
  std::set<std::string> view;
  for (const std::string& k : *job.keys) {
    if (!job.touched->Has(k)) view.insert(k);
  }
  for (const std::string& k : now) {
    if (job.touched->Has(k)) view.insert(k);
  }
  keys->assign(view.begin(), view.end());
  return kvproto::kOk;
}

uint8_t KvdbBulk::DeleteDuringReset(const std::string& key, std::string* err) {
  Job& job = *queue_.front();
  // A key no client has written since the reset began exists, as the reset leaves the store,
  // exactly when it is saved; its file goes either way.
  const bool untouched = !job.touched->Has(key);
  const bool saved = InKeys(key);
  job.touched->Add(key);
  uint8_t st = files_.RemoveIn(job.dst, key, err);
  if (!untouched || st == kvproto::kIoError) return st;
  if (saved) return kvproto::kOk;
  *err = "no such key";
  return kvproto::kNotFound;
}

}  // namespace cache
