/*
 * Keeps the tables and indexes as data and renders them as SQL text. Small helpers build the
 * ColumnDef values, schemaTables() and schemaIndexes() hold the finished lists in statics built on
 * first use, and the functions after them turn the lists into statements with one store's type
 * words. createTablesSql drives the rest: it walks the tables, then the indexes, and each table's
 * columns go through columnSql. List order is creation order, so a table must stand after those it
 * references, as FINTRADE does after DOCSERIES and CUSTOMER.
 */
#include "server/store/SchemaTables.h"

#include <stdexcept>

#include "server/store/Decimal.h"
#include "server/store/Store.h"

namespace velquora::store {

namespace {

constexpr auto Id = ColumnType::Id;
constexpr auto Int = ColumnType::Integer;
constexpr auto Text = ColumnType::Text;
constexpr auto Real = ColumnType::Real;

ColumnDef id(std::string_view name)
{
    return {.name = name, .type = Id};
}

ColumnDef company()
{
    return {.name = "COMID", .type = Int, .references = "COMPANY(ID)"};
}

ColumnDef text(std::string_view name, int length, bool notNull = true)
{
    return {.name = name, .type = Text, .length = length, .notNull = notNull};
}

ColumnDef uniqueText(std::string_view name, int length)
{
    // Unique over the whole table, unlike the keys that pair a column with COMID: a USERS.NAME is
    // taken for all companies at once, so a name alone finds a user.
    return {.name = name, .type = Text, .length = length, .unique = true};
}

ColumnDef number(std::string_view name, ColumnType type, std::string_view defaultValue = "")
{
    // With an empty defaultValue the column gets no DEFAULT but is still NOT NULL, so an INSERT
    // has to supply it.
    return {.name = name, .type = type, .defaultValue = defaultValue};
}

ColumnDef amount(std::string_view name, int scale)
{
    // length counts the digits on both sides of the point, so a larger scale leaves room for fewer
    // whole digits.
    return {.name = name, .type = ColumnType::Decimal, .length = kAmountDigits, .scale = scale};
}

ColumnDef reference(std::string_view name, std::string_view target)
{
    return {.name = name, .type = Int, .references = target};
}

std::string_view word(const TypeWords& words, ColumnType type)
{
    // There is no default case, so a compiler can warn when a ColumnType is added without a word
    // here. The return after the switch serves a value outside the enumerators.
    switch (type) {
        case ColumnType::Id: return words.id;
        case ColumnType::Integer: return words.integer;
        case ColumnType::Text: return words.text;
        case ColumnType::Real: return words.real;
        case ColumnType::Decimal: return words.decimal;
        case ColumnType::Timestamp: return words.timestamp;
    }
    return words.text;
}

}  // namespace

std::string columnSql(const ColumnDef& column, const TypeWords& words)
{
    std::string sql = std::string(column.name) + " " + std::string(word(words, column.type));
    if (column.type == ColumnType::Text) sql += "(" + std::to_string(column.length) + ")";
    if (column.type == ColumnType::Decimal)
        sql += "(" + std::to_string(column.length) + "," + std::to_string(column.scale) + ")";
    // Has to come before the constraints: notNull is true unless set otherwise, and would add NOT
    // NULL to a declaration that is already whole.
    if (column.type == ColumnType::Id) return sql;
    if (column.notNull) sql += " NOT NULL";
    if (column.unique) sql += " UNIQUE";
    // The default goes in as raw SQL, unquoted. With INTEGER as the integer word, NEXTNUMBER
    // becomes "NEXTNUMBER INTEGER NOT NULL DEFAULT 1".
    if (!column.defaultValue.empty()) sql += " DEFAULT " + std::string(column.defaultValue);
    if (!column.references.empty()) sql += " REFERENCES " + std::string(column.references);
    return sql;
}

const std::vector<TableDef>& schemaTables()
{
    // UNIQUE (COMID, CODE) is also the conflict target conflictUpdate names, so a table written by
    // upsert cannot lose it. The default of USERS.DISABLED lets addUser leave that column out.
    static const std::vector<TableDef> tables{
        {"COMPANY", {id("ID"), uniqueText("CODE", 15), text("NAME", 65)}, {}},
        {"USERS",
         {id("ID"), uniqueText("NAME", 65), company(), text("PASSWORDHASH", 255),
          number("DISABLED", Int, "0")},
         {}},
        {"CUSTOMER",
         {id("ID"), company(), text("CODE", 15), text("NAME", 65), text("AFM", 15, false),
          text("CITY", 35, false), text("PHONE", 20, false)},
         {"COMID, CODE"}},
        {"MATERIAL",
         {id("ID"), company(), text("CODE", 15), text("DESCRIPTION", 65), text("MUNIT", 10, false),
          number("WHSPRICE", Real, "0"), number("RTLPRICE", Real, "0")},
         {"COMID, CODE"}},
        {"FINCUSTDOCTYPE",
         {id("CODEID"), company(), text("CODE", 15), text("DESCR", 65), number("TNACODE", Int)},
         {}},
        {"DOCSERIES",
         {id("CODEID"), company(), text("CODE", 15), text("DESCR", 65), number("DOMAINTYPE", Int),
          reference("DOCTYPEID", "FINCUSTDOCTYPE(CODEID)"), number("NEXTNUMBER", Int, "1")},
         {"COMID, CODE"}},
        {"FINTRADE",
         {id("ID"), company(), reference("DSRID", "DOCSERIES(CODEID)"), number("DSRNUMBER", Int),
          text("TRADECODE", 30), number("FTRDATE", ColumnType::Timestamp), reference("CUSID", "CUSTOMER(ID)"),
          text("USERNAME", 65), amount("TOTALVALUE", kValueScale)},
         {"DSRID, DSRNUMBER"}},
        {"STORETRADELINES",
         {id("ID"), company(), reference("FTRID", "FINTRADE(ID)"), number("LINENUM", Int),
          reference("ITEID", "MATERIAL(ID)"), amount("PRIMARYQTY", kQuantityScale),
          amount("PRICE", kPriceScale), amount("LINEVALUE", kValueScale)},
         {}},
        // Kept logins; never readable by queries (not a business table).
        {"SESSIONS",
         {uniqueText("DIGEST", 64), text("USERNAME", 65), text("BINDING", 64), text("EXPIRES", 20)},
         {}},
        // The replies of inserts sent with an idempotency key, per user; never readable by
        // queries. DIGEST is of the document without its credentials.
        {"IDEMPOTENCYKEYS",
         {text("USERNAME", 65), text("IDEMKEY", kIdempotencyKeyLength), text("DIGEST", 64),
          text("REPLY", kKeptReplyLength), text("EXPIRES", 20)},
         {"USERNAME, IDEMKEY"}},
    };
    return tables;
}

const std::vector<IndexDef>& schemaIndexes()
{
    // CUSTOMER and MATERIAL need none by company: their UNIQUE (COMID, CODE) serves.
    static const std::vector<IndexDef> indexes{
        {"FINCUSTDOCTYPE_COMID", "FINCUSTDOCTYPE", "COMID"},
        {"DOCSERIES_COMID", "DOCSERIES", "COMID"},
        {"FINTRADE_COMID", "FINTRADE", "COMID, FTRDATE"},
        {"STORETRADELINES_FTRID", "STORETRADELINES", "FTRID"},
        {"STORETRADELINES_COMID", "STORETRADELINES", "COMID"},
        {"IDEMPOTENCYKEYS_EXPIRES", "IDEMPOTENCYKEYS", "EXPIRES"},
    };
    return indexes;
}

const TableDef& schemaTable(std::string_view name)
{
    for (const TableDef& table : schemaTables())
        if (table.name == name) return table;
    // Names are compared exactly, case included. A miss is a mistake in the calling code, not in a
    // database, hence logic_error instead of StoreError.
    throw std::logic_error("no table " + std::string(name) + " in the schema");
}

std::string createTableSql(const TableDef& table, const TypeWords& words, std::string_view name)
{
    std::string sql = "CREATE TABLE " + std::string(name.empty() ? table.name : name) + " (";
    const char* separator = "\n    ";
    for (const ColumnDef& column : table.columns) {
        sql += separator + columnSql(column, words);
        separator = ",\n    ";
    }
    // The separator is a comma by now, since the columns came first. The inner parentheses build a
    // std::string before separator, a plain pointer, is added to it.
    for (std::string_view key : table.uniqueKeys) sql += separator + ("UNIQUE (" + std::string(key) + ")");
    return sql + "\n);\n";
}

std::string createIndexSql(const IndexDef& index)
{
    // columns goes in as written, so "COMID, FTRDATE" makes one index on two columns, the pair
    // exportDocuments filters by.
    return "CREATE INDEX " + std::string(index.name) + " ON " + std::string(index.table) + " (" +
           std::string(index.columns) + ");\n";
}

std::string createTablesSql(const TypeWords& words)
{
    std::string sql;
    for (const TableDef& table : schemaTables()) sql += createTableSql(table, words);
    // Indexes follow all the tables, as CREATE INDEX needs its table to exist.
    for (const IndexDef& index : schemaIndexes()) sql += createIndexSql(index);
    return sql;
}

}  // namespace velquora::store
