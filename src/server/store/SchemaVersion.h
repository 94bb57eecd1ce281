#pragma once
// Which version of the tables a database holds. Every change to the tables gets the next
// number and an upgrade step on each store; a program refuses a database of any other
// version, since a column it expects could be missing or mean something else.
#include <string>

#include "server/store/Store.h"

namespace velquora::store {

// Version 1: the first tables. Version 2: USERS.DISABLED. Version 3: SESSIONS. Version 4:
// decimal amounts (quantities, prices, values) and IDEMPOTENCYKEYS.
inline constexpr int kSchemaVersion = 4;

// For a database that lacks the tables where they are needed. database: a path or URL
// (never with a password).
inline StoreError noTablesError(const std::string& database)
{
    return StoreError("The database " + database + " has no Velquora tables (create it with vlqserver init)");
}

// Throws StoreError naming both versions unless found is kSchemaVersion. database names
// the database for the message (a path or URL, never with a password).
inline void requireSchemaVersion(int found, const std::string& database)
{
    if (found == kSchemaVersion) return;
    if (found > kSchemaVersion)
        throw StoreError("The database " + database + " has schema version " + std::to_string(found) +
                         ", newer than this vlqserver knows (version " + std::to_string(kSchemaVersion) +
                         "): use the vlqserver that upgraded it, or a newer one");
    throw StoreError("The database " + database + " has schema version " + std::to_string(found) +
                     "; this vlqserver needs version " + std::to_string(kSchemaVersion) +
                     ": run vlqserver upgrade --database " + database + " (after a backup)");
}

}  // namespace velquora::store
