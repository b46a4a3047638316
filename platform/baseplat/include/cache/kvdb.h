// Configuration store: named key-value stores kept as one file per key, served to the daemons
// over a small framed protocol on the loopback interface (docs/kvdb-protocol.md).
//
// Files of a store `s` under the root folder R (default /mnt/usr) and backup root B (default
// /mnt/usr_backup):
//   R/kvdb/s/<key>        the value, raw bytes
//   R/kvdb/s/<key>_bak    a second copy of the same value, read when the first is missing
//   B/kvdb/s/<key>, B/kvdb/s/<key>_bak
//                         the saved default content written by BackupDatabase and brought
//                         back by ResetDatabase
// Every file is replaced atomically (temporary file, fsync, rename, fsync of the folder), so a
// crash or power cut leaves either the old or the new value.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>

#include "qves/event_service.h"
#include "qves/socket_address.h"

namespace cache {

constexpr int kKvdbDefaultPort = 6102;
// Longest key in bytes.
constexpr size_t kKvdbMaxKeyLength = 128;
// Largest value in bytes that a client sends and a default server accepts.
constexpr size_t kKvdbMaxValueSize = 1024 * 1024;
// Connections a default server keeps open at once; more are closed as soon as accepted. A
// camera's daemons hold a few dozen.
constexpr size_t kKvdbMaxConnections = 128;

// A key is 1..kKvdbMaxKeyLength bytes without '/', control characters (0x00-0x1F, 0x7F) or "..",
// and does not end in "_bak" (that name is the second copy of another key).
bool KvdbIsValidKey(const std::string& key);
// A store name follows the same rules and does not start with '.'.
bool KvdbIsValidStoreName(const std::string& store);

// Synchronous client of one store. Every call sends one request and waits for its answer at
// most timeout() milliseconds; the connection is made on first use and made again after the
// server restarts. Calls are thread-safe (one request at a time per client). Results are true
// on success; on failure a log line is written and LastError() describes it.
class KvdbClient {
 public:
  typedef boost::shared_ptr<KvdbClient> Ptr;

  // Client of `store` on the server at `address`. Null when the store name is not valid.
  static Ptr CreateKvdbNetClient(const std::string& store, const qves::SocketAddress& address);
  // Client of `store` on the local server, 127.0.0.1:6102.
  static Ptr CreateKvdbClient(const std::string& store);

  ~KvdbClient();
  KvdbClient(const KvdbClient&) = delete;
  KvdbClient& operator=(const KvdbClient&) = delete;

  const std::string& store() const;
  const qves::SocketAddress& address() const;

  // Reads the value of `key` into `value` (false, `value` untouched, when the key is absent).
  bool Get(const std::string& key, std::string& value);
  bool GetKey(const std::string& key, std::string& value) { return Get(key, value); }

  // Stores `size` bytes at `data` (an empty value is allowed) under `key`.
  bool Set(const std::string& key, const char* data, size_t size);
  bool Set(const std::string& key, const std::string& value) {
    return Set(key, value.data(), value.size());
  }
  bool SetKey(const std::string& key, const char* data, size_t size) { return Set(key, data, size); }
  bool SetKey(const std::string& key, const std::string& value) { return Set(key, value); }

  // Removes `key` with its second copy; false when the key was absent.
  bool DeleteKey(const char* key, size_t key_length);
  bool DeleteKey(const std::string& key) { return DeleteKey(key.data(), key.size()); }

  // The keys of the store, sorted.
  bool ListKeys(std::vector<std::string>& keys);

  // Saves the whole store, as it is when the server begins the backup, as its default content
  // in the backup root (replacing the previous saved content). Other clients are served while
  // it runs; with thousands of keys it may need a longer time-out than the default.
  bool BackupDatabase();
  // Brings the store back to the saved default content: keys absent from it are removed,
  // saved keys get their saved values. With nothing saved the store ends up empty. Keys that
  // other clients write while it runs keep what they wrote.
  bool ResetDatabase();

  // Answer time-out of each call, in milliseconds (default 3000).
  void SetTimeout(int ms);
  int timeout() const;

  // Text of the last failure of a call on this client, empty after a success.
  std::string LastError() const;

  class Impl;

 private:
  explicit KvdbClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

struct KvdbServerOptions {
  std::string root = "/mnt/usr";
  std::string backup_root = "/mnt/usr_backup";
  std::vector<std::string> stores = {"kvdb", "skvdb", "usr_data_kvdb"};
  size_t max_value_size = kKvdbMaxValueSize;    // larger values are refused with TOO_LARGE
  size_t max_connections = kKvdbMaxConnections;  // more are closed as soon as accepted
};

// The store server. It serves on the thread of the event service given, where single-key
// requests do their file work one after another; BACKUP and RESET write and sync their files
// on a worker thread of the server, so the other clients are served meanwhile.
class KvdbServer {
 public:
  typedef boost::shared_ptr<KvdbServer> Ptr;

  explicit KvdbServer(qves::EventService::Ptr service,
                      const KvdbServerOptions& options = KvdbServerOptions());
  ~KvdbServer();  // Stop()
  KvdbServer(const KvdbServer&) = delete;
  KvdbServer& operator=(const KvdbServer&) = delete;

  // Listens on 127.0.0.1:6102.
  bool Start();
  // Listens on `address`, which must be a loopback address (the store has no access control);
  // port 0 picks a free port, see address(). False when the address is refused or taken.
  bool Start(const qves::SocketAddress& address);
  // Closes the listener and every connection. Waits for the service's thread to do it.
  void Stop();

  // The address listened on (with the real port), empty before Start.
  qves::SocketAddress address() const;
  const KvdbServerOptions& options() const;

  class Impl;

 private:
  qves::EventService::Ptr service_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace cache
