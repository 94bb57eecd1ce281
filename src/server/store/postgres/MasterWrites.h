#pragma once
// Writing master data on PostgreSQL: the one path for imports, vlqserver's commands and
// the demo data of a new database. Each runs inside the caller's transaction.
#include <cstdint>

#include "server/store/MasterData.h"

namespace velquora::store::postgres {

class Connection;

// Throws StoreError when the code is taken.
int64_t insertCompany(Connection& connection, const Company& company);
// Creates the company's document type for the series' kind when it has none.
int64_t insertSeries(Connection& connection, int64_t companyId, const DemoSeries& series);
// The rows travel by COPY into a temporary table, then one statement inserts or updates.
ImportSummary upsertCustomers(Connection& connection, int64_t companyId, const CustomerImport& batch,
                              bool write);
ImportSummary upsertItems(Connection& connection, int64_t companyId, const ItemImport& batch, bool write);

}  // namespace velquora::store::postgres
