#pragma once
// One client SELECT, run so that it cannot write, reads only the business tables, sees only
// one company's rows and stops at the time and row limits: a read-only transaction, the
// reader role (row-level security by company), and one statement that selects from the
// query as a subquery (which PostgreSQL accepts only for a query) under a statement and a
// lock timeout, with the row limit applied by the server.
#include <cstdint>
#include <string_view>

#include "server/store/Store.h"

namespace velquora::store::postgres {

class Connection;

inline constexpr std::size_t kMaxSqlBytes = std::size_t{64} * 1024;

// Throws QueryError with the text for the user, or StoreError when the database failed
// (the connection may then be unusable).
QueryResult runGuardedQuery(Connection& connection, int32_t companyId, std::string_view sql,
                            const QueryLimits& limits);

}  // namespace velquora::store::postgres
