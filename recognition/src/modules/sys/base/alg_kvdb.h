// The configuration-store client (store "kvdb") through which static parameter sets load and
// save their documents.
#pragma once

#include "cache/kvdb.h"

namespace qvas {

// Store that holds every parameter document of the library.
constexpr const char kAlgKvdbStore[] = "kvdb";

// The client parameter sets take when they are constructed. Until one is installed, a client of
// the local store server (127.0.0.1:6102) is made on first use.
cache::KvdbClient::Ptr GetAlgKvdbClient();
// Installs the client that parameter sets constructed afterwards use; an empty pointer means
// "no store" (sets then keep their documents in memory only).
void SetAlgKvdbClient(const cache::KvdbClient::Ptr& client);

}  // namespace qvas
