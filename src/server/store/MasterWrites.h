#pragma once
// Writing master data, the same on every store: the one path for imports, vlqserver's
// commands and the demo data of a new database. Each runs inside the caller's transaction.
#include <cstdint>
#include <vector>

#include "server/store/MasterData.h"
#include "server/store/Sql.h"

namespace velquora::store {

// Throws StoreError when the code is taken.
int64_t insertCompany(SqlSession& session, const Company& company);
// Creates the company's document type for the series' kind when it has none. Throws
// StoreError when the company has the code already.
int64_t insertSeries(SqlSession& session, int64_t companyId, const DemoSeries& series);
ImportSummary upsertCustomers(SqlSession& session, int64_t companyId, const CustomerImport& batch,
                              bool write);
ImportSummary upsertItems(SqlSession& session, int64_t companyId, const ItemImport& batch, bool write);
// The companies with their series, customers, items and users; ids given by the database.
void importCompanies(SqlSession& session, const std::vector<DemoCompany>& companies);

}  // namespace velquora::store
