#pragma once
// Master data over any store's SQL session: the statements and their order, written once.
#include <memory>

#include "server/store/MasterData.h"
#include "server/store/Sql.h"

namespace velquora::store {

// The session must reach a database that has the tables.
std::unique_ptr<MasterData> makeSqlMasterData(std::unique_ptr<SqlSession> session);

}  // namespace velquora::store
