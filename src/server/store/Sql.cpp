/*
 * Small helpers over SqlSession, and a transaction guard that rolls back on any exit without a
 * completed commit.
 */
#include "server/store/Sql.h"

namespace velquora::store {

SqlCell textOrNull(std::string_view text)
{
    if (text.empty()) return std::monostate{};
    return text;
}

bool anyRow(SqlSession& session, std::string_view sql, const SqlParams& params)
{
    bool found = false;
    session.run(sql, params, [&](const SqlRow&) { found = true; });
    return found;
}

std::string conflictUpdate(const SqlUpsert& batch)
{
    // With nothing to update, a SET list would be empty and invalid SQL, so known rows are left
    // alone.
    if (batch.updates.empty()) return " ON CONFLICT (COMID, CODE) DO NOTHING";
    std::string sql = " ON CONFLICT (COMID, CODE) DO UPDATE";
    const char* separator = " SET ";
    for (std::string_view column : batch.updates) {
        sql.append(separator).append(column).append(" = excluded.").append(column);
        separator = ", ";
    }
    return sql;
}

SqlTransaction::SqlTransaction(SqlSession& session, bool readOnly) : session_(session)
{
    session_.begin(readOnly);
}

SqlTransaction::~SqlTransaction()
{
    if (!done_) session_.rollback();
}

void SqlTransaction::commit()
{
    // done_ is set after the commit returns, so a commit that throws still leads to the rollback.
    session_.commit();
    done_ = true;
}

}  // namespace velquora::store
