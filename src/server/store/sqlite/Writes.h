#pragma once
// The writes of the SQLite store, each on a connection the caller holds.
#include <vector>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

class Connection;

InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document);
// Inside the caller's transaction.
void importCompanies(Connection& connection, const std::vector<DemoCompany>& companies);

}  // namespace velquora::store::sqlite
