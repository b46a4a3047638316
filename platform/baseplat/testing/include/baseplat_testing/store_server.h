// A configuration-store server inside the test process: its own event service, its own folder,
// a loopback port the system picks unless told otherwise.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "cache/kvdb.h"
#include "qves/event_service.h"
#include "qves/socket_address.h"

namespace baseplat_testing {

class StoreServer {
 public:
  // Stores live under `dir`/usr, their backup copies under `dir`/usr_backup.
  explicit StoreServer(const std::string& dir, size_t max_value = cache::kKvdbMaxValueSize) {
    opts_.root = dir + "/usr";
    opts_.backup_root = dir + "/usr_backup";
    opts_.max_value_size = max_value;
  }
  ~StoreServer() { Stop(); }
  StoreServer(const StoreServer&) = delete;
  StoreServer& operator=(const StoreServer&) = delete;

  bool Start(const qves::SocketAddress& at = qves::SocketAddress("127.0.0.1", 0)) {
    service_ = qves::EventService::CreateEventService(nullptr, "kvdb_server");
    server_.reset(new cache::KvdbServer(service_, opts_));
    if (!server_->Start(at)) {
      Stop();
      return false;
    }
    address_ = server_->address();
    return true;
  }
  void Stop() {
    server_.reset();
    if (service_) service_->Stop();
    service_.reset();
  }

  // Where the last successful Start listened.
  const qves::SocketAddress& address() const { return address_; }
  int port() const { return address_.port(); }
  const cache::KvdbServerOptions& options() const { return opts_; }

  // An independent network client of `store`.
  cache::KvdbClient::Ptr Client(const std::string& store = "kvdb") const {
    return cache::KvdbClient::CreateKvdbNetClient(store, address_);
  }
  // The file of `key` in `store`, and of its backup copy.
  std::string StoreFile(const std::string& store, const std::string& key) const {
    return opts_.root + "/kvdb/" + store + "/" + key;
  }
  std::string BackupFile(const std::string& store, const std::string& key) const {
    return opts_.backup_root + "/kvdb/" + store + "/" + key;
  }

 private:
  cache::KvdbServerOptions opts_;
  qves::EventService::Ptr service_;
  std::unique_ptr<cache::KvdbServer> server_;
  qves::SocketAddress address_;
};

}  // namespace baseplat_testing
