#pragma once
// The tables of a Velquora database on SQLite.
#include <string>
#include <string_view>

#include "server/store/BusinessTables.h"

namespace velquora::store::sqlite {

class Connection;

bool hasSchema(Connection& connection);
// Creates every table and index; the caller holds the transaction.
void createSchema(Connection& connection);
// CREATE TABLE for one table of the schema under another name, and CREATE INDEX for its
// indexes: what a step that makes a table again runs.
std::string createTableSql(std::string_view table, std::string_view name);
std::string createIndexesSql(std::string_view table);
// The version of the tables (PRAGMA user_version); 0 for a database without them.
int schemaVersion(Connection& connection);

}  // namespace velquora::store::sqlite
