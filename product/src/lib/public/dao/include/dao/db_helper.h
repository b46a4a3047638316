// Synchronous get and set of JSON texts in one store of the configuration-store server, and the
// process-wide helpers of the three stores.
#pragma once

#include <string>

#include "cache/kvdb.h"
#include "qves/socket_address.h"

namespace qvr {

class DBHelper {
 public:
  // Client of `store` on the local server, 127.0.0.1:6102.
  explicit DBHelper(const std::string& store);
  // Client of `store` on the server at `address`.
  DBHelper(const std::string& store, const qves::SocketAddress& address);

  // Non-zero when the store returned the value of `key` into `value`.
  virtual int getValueSync(const std::string& key, std::string& value);
  // The value of `key`; empty when it could not be read.
  virtual std::string getValueSync(const std::string& key);
  // Non-zero when the store accepted `value` under `key`.
  virtual int setValueSync(const std::string& key, const std::string& value);

  virtual ~DBHelper();
  DBHelper(const DBHelper&) = delete;
  DBHelper& operator=(const DBHelper&) = delete;

  // Null when the client could not be made.
  const cache::KvdbClient::Ptr& client() const { return client_; }

 private:
  void Create(const std::string& store, const qves::SocketAddress& address);
  cache::KvdbClient::Ptr client_;
};

// The helper of the store "kvdb", made on first use.
class KvdbHelper : public DBHelper {
 public:
  static KvdbHelper* GetInstance();

 private:
  KvdbHelper();
};

// The helper of the store "skvdb".
class SKvdbHelper : public DBHelper {
 public:
  static SKvdbHelper* GetInstance();

 private:
  SKvdbHelper();
};

// The helper of the store "usr_data_kvdb".
class UKvdbHelper : public DBHelper {
 public:
  static UKvdbHelper* GetInstance();

 private:
  UKvdbHelper();
};

}  // namespace qvr
