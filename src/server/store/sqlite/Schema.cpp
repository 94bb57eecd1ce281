#include "server/store/sqlite/Schema.h"

#include <string>

#include "server/store/SchemaTables.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Sqlite.h"

namespace velquora::store::sqlite {

namespace {

// SQLite keeps the declared type as written: VARCHAR(n) -> text of n characters, INTEGER ->
// 32-bit, DOUBLE -> 8-byte float in the result packets.
constexpr TypeWords kTypeWords{"INTEGER PRIMARY KEY", "INTEGER", "VARCHAR", "DOUBLE", "DATETIME"};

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

int schemaVersion(Connection& connection)
{
    if (!hasSchema(connection)) return 0;
    Statement version(connection, "PRAGMA user_version");
    version.step();
    return static_cast<int>(version.integer(0));
}

}  // namespace velquora::store::sqlite
