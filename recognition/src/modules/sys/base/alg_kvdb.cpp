#include "sys/base/alg_kvdb.h"

#include <mutex>

namespace qvas {
namespace {

std::mutex g_client_mutex;  // guards g_client and g_client_set
cache::KvdbClient::Ptr g_client;
bool g_client_set = false;

}  // namespace

cache::KvdbClient::Ptr GetAlgKvdbClient() {
  std::lock_guard<std::mutex> lock(g_client_mutex);
  if (!g_client_set) {
    g_client = cache::KvdbClient::CreateKvdbClient(kAlgKvdbStore);
    g_client_set = true;
  }
  return g_client;
}

void SetAlgKvdbClient(const cache::KvdbClient::Ptr& client) {
  std::lock_guard<std::mutex> lock(g_client_mutex);
  g_client = client;
  g_client_set = true;
}

}  // namespace qvas
