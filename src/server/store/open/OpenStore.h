#pragma once
// The store a --database value names: a postgresql:// URL, or else a SQLite file. Only the
// programs that choose a store (vlqserver, tests) link it; the stores never do.
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace velquora::store {

// create: accept a database without tables (and for SQLite, create the file), so the
// caller can create the schema. Throws StoreError with the reason otherwise.
std::shared_ptr<Store> openStore(const std::string& database, bool create);

}  // namespace velquora::store
