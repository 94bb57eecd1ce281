#pragma once
// The writes of the PostgreSQL store, each on a connection the caller holds.
#include <vector>

#include "server/store/Store.h"

namespace velquora::store::postgres {

class Connection;

// One statement, so one transaction: the series row is locked and advanced, the header and
// its line written, or nothing at all.
InsertOutcome insertSalesDocument(Connection& connection, const NewSalesDocument& document);
// Inside the caller's transaction.
void importCompanies(Connection& connection, const std::vector<DemoCompany>& companies);

}  // namespace velquora::store::postgres
