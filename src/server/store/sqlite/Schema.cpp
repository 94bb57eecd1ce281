#include "server/store/sqlite/Schema.h"

#include <string>

#include "server/store/SchemaTables.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

namespace {

// SQLite keeps the declared type as written: VARCHAR(n) -> text of n characters, INTEGER ->
// 32-bit, DOUBLE and DECIMAL(p,s) -> 8-byte float in the result packets. DECIMAL gives the
// column NUMERIC affinity: an amount is kept as an integer when whole, else as the double
// nearest its decimal, which reads back as that decimal (at most kAmountDigits digits), and
// compares and sorts as a number in queries.
constexpr TypeWords kTypeWords{"INTEGER PRIMARY KEY", "INTEGER", "VARCHAR", "DOUBLE", "DECIMAL", "DATETIME"};

}  // namespace

bool hasSchema(Connection& connection)
{
    Statement existing(connection,
                       "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = 'COMPANY'");
    existing.step();
    return existing.integer(0) != 0;
}

void createSchema(Connection& connection)
{
    connection.exec(createTablesSql(kTypeWords).c_str());
    connection.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

std::string createTableSql(std::string_view table, std::string_view name)
{
    return store::createTableSql(schemaTable(table), kTypeWords, name);
}

std::string createIndexesSql(std::string_view table)
{
    std::string sql;
    for (const IndexDef& index : schemaIndexes())
        if (index.table == table) sql += createIndexSql(index);
    return sql;
}

int schemaVersion(Connection& connection)
{
    if (!hasSchema(connection)) return 0;
    Statement version(connection, "PRAGMA user_version");
    version.step();
    return static_cast<int>(version.integer(0));
}

}  // namespace velquora::store::sqlite
