#pragma once
// Writing master data on SQLite: the one path for imports, vlqserver's commands and the
// demo data of a new database. Each runs inside the caller's transaction.
#include <cstdint>

#include "server/store/MasterData.h"

namespace velquora::store::sqlite {

class Connection;

// Throws StoreError when the code is taken.
int64_t insertCompany(Connection& connection, const Company& company);
// Creates the company's document type for the series' kind when it has none.
int64_t insertSeries(Connection& connection, int64_t companyId, const DemoSeries& series);
ImportSummary upsertCustomers(Connection& connection, int64_t companyId, const CustomerImport& batch,
                              bool write);
ImportSummary upsertItems(Connection& connection, int64_t companyId, const ItemImport& batch, bool write);

}  // namespace velquora::store::sqlite
