#pragma once
// The tables of a Velquora database on SQLite.
#include "server/store/BusinessTables.h"

namespace velquora::store::sqlite {

class Connection;

bool hasSchema(Connection& connection);
// Creates every table and index; the caller holds the transaction.
void createSchema(Connection& connection);
// The version of the tables (PRAGMA user_version); 0 for a database without them.
int schemaVersion(Connection& connection);

}  // namespace velquora::store::sqlite
