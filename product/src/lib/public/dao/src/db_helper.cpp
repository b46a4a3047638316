#include "dao/db_helper.h"

#include "qves/log.h"

// Values are never logged: configuration values hold passwords and keys.
#define DB_LOG(module, level, ...) __sys_log((module), (level), __FILE__, __func__, __LINE__, __VA_ARGS__)

namespace qvr {

namespace {
const char kLocalHost[] = "127.0.0.1";
}

DBHelper::DBHelper(const std::string& store) {
  Create(store, qves::SocketAddress(kLocalHost, cache::kKvdbDefaultPort));
}

DBHelper::DBHelper(const std::string& store, const qves::SocketAddress& address) {
  Create(store, address);
}

DBHelper::~DBHelper() = default;

void DBHelper::Create(const std::string& store, const qves::SocketAddress& address) {
  client_ = cache::KvdbClient::CreateKvdbNetClient(store, address);
  if (!client_) {
    __sys_log("MOD_EB", 3, __FILE__, "DBHelper", __LINE__, "kvdb client create failed.");
  }
}

int DBHelper::getValueSync(const std::string& key, std::string& value) {
  if (!client_) return 0;
  const bool ok = client_->Get(key, value);
  DB_LOG("MOD_EB", 6, "getValueSync key:%s, value len:%zu.", key.c_str(), ok ? value.size() : 0);
  return ok ? 1 : 0;
}

std::string DBHelper::getValueSync(const std::string& key) {
  std::string value;
  if (!getValueSync(key, value)) {
    DB_LOG("MOD_EB", 3, "getValueSync ERROR.");
    value.clear();
  }
  return value;
}

int DBHelper::setValueSync(const std::string& key, const std::string& value) {
  DB_LOG("MOD_BUS", 6, "setValueSync update key:%s, value len:%zu.", key.c_str(), value.size());
  if (!client_) return 0;
  return client_->Set(key, value.data(), value.size()) ? 1 : 0;
}

KvdbHelper::KvdbHelper() : DBHelper("kvdb") {}

KvdbHelper* KvdbHelper::GetInstance() {
  static KvdbHelper instance;
  return &instance;
}

SKvdbHelper::SKvdbHelper() : DBHelper("skvdb") {}

SKvdbHelper* SKvdbHelper::GetInstance() {
  static SKvdbHelper instance;
  return &instance;
}

UKvdbHelper::UKvdbHelper() : DBHelper("usr_data_kvdb") {}

UKvdbHelper* UKvdbHelper::GetInstance() {
  static UKvdbHelper instance;
  return &instance;
}

}  // namespace qvr
