// The tables as the two databases hold them, read back from each one's catalogue: the same
// tables, columns, types (after mapping each database's names), defaults, keys, references
// and indexes. Catches a definition that one store writes differently from the other.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "PostgresCluster.h"
#include "TempDir.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/store/sqlite/SqliteStore.h"

namespace {

using Facts = std::set<std::string>;
using Row = std::vector<std::string>;

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Each database's words for a column type, in one vocabulary.
std::string mappedType(const std::string& declared, const std::string& length)
{
    static const std::map<std::string, std::string> words{
        {"INTEGER", "integer"},
        {"DOUBLE", "real"},
        {"DOUBLE PRECISION", "real"},
        {"DECIMAL", "decimal"},
        {"NUMERIC", "decimal"},
        {"DATETIME", "timestamp"},
        {"TIMESTAMP WITHOUT TIME ZONE", "timestamp"},
        {"CHARACTER VARYING", "text"},
        {"VARCHAR", "text"},
    };
    std::string name = upper(declared);
    std::string size = length;
    if (const auto open = name.find('('); open != std::string::npos) {
        size = name.substr(open + 1, name.find(')') - open - 1);
        name.erase(open);
    }
    const auto found = words.find(name);
    const std::string word = found == words.end() ? "unmapped " + declared : found->second;
    return size.empty() ? word : word + "(" + size + ")";
}

std::string column(const std::string& table, const std::string& name, const std::string& type, bool notNull,
                   const std::string& defaultValue)
{
    return upper(table) + "." + upper(name) + " " + type + (notNull ? " not null" : "") +
           (defaultValue.empty() ? "" : " default " + defaultValue);
}

// ---- SQLite ----

void eachRow(sqlite3* db, const std::string& sql, const std::function<void(const Row&)>& row)
{
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        Row values;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        row(values);
    }
    sqlite3_finalize(statement);
}

std::string indexColumns(sqlite3* db, const std::string& index)
{
    std::string columns;
    eachRow(db, "SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno",
            [&](const Row& r) { columns += (columns.empty() ? "" : ", ") + upper(r[0]); });
    return columns;
}

Facts sqliteFacts(const std::string& path)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    Facts facts;
    std::vector<std::string> tables;
    eachRow(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
            [&](const Row& r) { tables.push_back(r[0]); });
    for (const std::string& table : tables) {
        facts.insert("table " + upper(table));
        eachRow(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" + table + "')",
                [&](const Row& r) {
                    // INTEGER PRIMARY KEY: the row id, numbered by the database.
                    if (r[4] == "1" && upper(r[1]) == "INTEGER")
                        facts.insert(upper(table) + "." + upper(r[0]) + " numbered key");
                    else
                        facts.insert(column(table, r[0], mappedType(r[1], ""), r[2] == "1", r[3]));
                });
        eachRow(db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('" + table + "')",
                [&](const Row& r) {
                    facts.insert(upper(table) + "." + upper(r[0]) + " references " + upper(r[1]) + "." +
                                 upper(r[2]));
                });
        eachRow(db, "SELECT name, origin FROM pragma_index_list('" + table + "')", [&](const Row& r) {
            const std::string columns = indexColumns(db, r[0]);
            facts.insert(r[1] == "u" ? upper(table) + " unique (" + columns + ")"
                                     : "index " + upper(r[0]) + " on " + upper(table) + " (" + columns + ")");
        });
    }
    sqlite3_close(db);
    return facts;
}

// ---- PostgreSQL ----

std::vector<Row> psqlRows(dvk::testsupport::PostgresCluster& cluster, const std::string& database,
                          const std::string& sql)
{
    std::vector<Row> rows;
    std::istringstream lines(cluster.psql(database, sql));
    for (std::string line; std::getline(lines, line);) {
        Row row;
        std::istringstream fields(line + "|");
        for (std::string field; std::getline(fields, field, '|');) row.push_back(field);
        rows.push_back(row);
    }
    return rows;
}

// The names of a constraint's or index's columns in their order.
std::string pgColumns(const std::string& relation, const std::string& numbers)
{
    return "(SELECT string_agg(upper(a.attname), ', ' ORDER BY k.ord) FROM unnest(" + numbers +
           ") WITH ORDINALITY k(num, ord) JOIN pg_attribute a ON a.attrelid = " + relation +
           " AND a.attnum = k.num)";
}

Facts postgresFacts(dvk::testsupport::PostgresCluster& cluster, const std::string& database)
{
    Facts facts;
    // The version table is PostgreSQL's own way of holding what SQLite keeps in user_version.
    const std::string ours = " NOT IN ('velquora_schema')";
    for (const Row& r :
         psqlRows(cluster, database,
                  "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                  "AND table_name" +
                      ours))
        facts.insert("table " + upper(r[0]));
    for (const Row& r :
         psqlRows(cluster, database,
                  "SELECT table_name, column_name, data_type, CASE WHEN data_type = 'numeric' THEN "
                  "numeric_precision || ',' || numeric_scale ELSE character_maximum_length::text END, "
                  "is_nullable, column_default, is_identity FROM information_schema.columns "
                  "WHERE table_schema = 'public' AND table_name" +
                      ours)) {
        if (r[6] == "YES")
            facts.insert(upper(r[0]) + "." + upper(r[1]) + " numbered key");
        else
            facts.insert(column(r[0], r[1], mappedType(r[2], r[3]), r[4] == "NO", r[5]));
    }
    for (const Row& r :
         psqlRows(cluster, database,
                  "SELECT upper(conrelid::regclass::text), contype, " + pgColumns("conrelid", "conkey") +
                      ", upper(confrelid::regclass::text), " + pgColumns("confrelid", "confkey") +
                      " FROM pg_constraint WHERE connamespace = 'public'::regnamespace AND "
                      "conrelid::regclass::text" +
                      ours)) {
        if (r[1] == "u") facts.insert(r[0] + " unique (" + r[2] + ")");
        if (r[1] == "f") facts.insert(r[0] + "." + r[2] + " references " + r[3] + "." + r[4]);
        // A primary key stands for the numbered id column, listed above.
    }
    for (const Row& r : psqlRows(
             cluster, database,
             "SELECT upper(i.relname), upper(c.relname), " + pgColumns("x.indrelid", "x.indkey::int2[]") +
                 " FROM pg_index x JOIN pg_class i ON i.oid = x.indexrelid "
                 "JOIN pg_class c ON c.oid = x.indrelid WHERE c.relnamespace = "
                 "'public'::regnamespace AND c.relname" +
                 ours + " AND NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conindid = x.indexrelid)"))
        facts.insert("index " + r[0] + " on " + r[1] + " (" + r[2] + ")");
    return facts;
}

TEST(SchemaParity, BothStoresDeclareTheSameTables)
{
    dvk::testsupport::TempDir dir;
    const std::string path = dir.file("parity.db");
    velquora::store::sqlite::SqliteOptions sqliteOptions;
    sqliteOptions.create = true;
    ASSERT_TRUE(velquora::store::sqlite::openSqliteStore(path, sqliteOptions)->createSchema({}));

    dvk::testsupport::PostgresCluster cluster;
    const std::string url = cluster.createDatabase("parity");
    velquora::store::postgres::PostgresOptions postgresOptions;
    postgresOptions.create = true;
    ASSERT_TRUE(velquora::store::postgres::openPostgresStore(url, postgresOptions)->createSchema({}));

    const Facts onSqlite = sqliteFacts(path);
    const Facts onPostgres = postgresFacts(cluster, "parity");
    // Enough read back that an empty catalogue query cannot pass for agreement.
    EXPECT_THAT(onSqlite, ::testing::Contains("CUSTOMER unique (COMID, CODE)"));
    EXPECT_THAT(onSqlite, ::testing::Contains("FINTRADE.FTRDATE timestamp not null"));
    EXPECT_THAT(onSqlite, ::testing::Contains("MATERIAL.WHSPRICE real not null default 0"));
    EXPECT_THAT(onSqlite, ::testing::Contains("STORETRADELINES.PRICE decimal(15,4) not null"));
    Facts onlySqlite, onlyPostgres;
    std::set_difference(onSqlite.begin(), onSqlite.end(), onPostgres.begin(), onPostgres.end(),
                        std::inserter(onlySqlite, onlySqlite.end()));
    std::set_difference(onPostgres.begin(), onPostgres.end(), onSqlite.begin(), onSqlite.end(),
                        std::inserter(onlyPostgres, onlyPostgres.end()));
    EXPECT_THAT(onlySqlite, ::testing::IsEmpty());
    EXPECT_THAT(onlyPostgres, ::testing::IsEmpty());
}

}  // namespace
