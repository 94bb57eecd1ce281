#pragma once
// The store a --database value names: a postgresql:// URL, or else a SQLite file. Only the
// programs that choose a store (vlqserver, tests) link it; the stores never do.
#include <memory>
#include <string>

#include "server/store/MasterData.h"
#include "server/store/Store.h"
#include "server/store/postgres/PostgresStore.h"

namespace velquora::store {

// create: accept a database without tables (and for SQLite, create the file), so the
// caller can create the schema. Throws StoreError with the reason otherwise.
// policy: how a PostgreSQL store spaces out connects while its server is unreachable, and
// how many connections it holds.
std::shared_ptr<Store> openStore(const std::string& database, bool create,
                                 const postgres::ConnectionPolicy& policy = {});
// The administrator's access to an existing database named the same way.
std::unique_ptr<MasterData> openMasterData(const std::string& database);

}  // namespace velquora::store
