/*
 * Default compact-row queries for stores with no faster way: the whole QueryResult is built first,
 * then packed.
 */
#include "server/store/Store.h"

namespace velquora::store {

ResultRows Store::queryRows(int32_t companyId, std::string_view sql, const QueryLimits& limits)
{
    return ResultRows::from(query(companyId, sql, limits));
}

std::optional<ResultRows> Store::queryRowsFor(std::string_view userName, const UserAdmission& admit,
                                              std::string_view sql, const QueryLimits& limits)
{
    // An unknown name reaches admit as nullopt; a throw here also leaves the statement unrun.
    const std::optional<int32_t> company = admit(findUser(userName));
    if (!company) return std::nullopt;
    return queryRows(*company, sql, limits);
}

}  // namespace velquora::store
