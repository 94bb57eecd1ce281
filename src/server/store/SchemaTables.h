#pragma once
// The tables of a Velquora database, defined once; each store writes them in its own SQL
// with its words for the column types. Declared types matter: queries report them and the
// result packets take field types and widths from them.
#include <string>
#include <string_view>
#include <vector>

namespace velquora::store {

enum class ColumnType { Id, Integer, Text, Real, Decimal, Timestamp };

struct ColumnDef {
    std::string_view name;
    ColumnType type;
    int length = 0;  // of Text: at most this many characters; of Decimal: digits in all
    int scale = 0;   // of Decimal: digits after the point
    bool notNull = true;
    bool unique = false;
    std::string_view defaultValue{};  // SQL text; empty: none
    std::string_view references{};    // "TABLE(COLUMN)"; empty: none
};

struct TableDef {
    std::string_view name;
    std::vector<ColumnDef> columns;
    std::vector<std::string_view> uniqueKeys;  // each "A, B"
};

struct IndexDef {
    std::string_view name, table, columns;
};

const std::vector<TableDef>& schemaTables();
const std::vector<IndexDef>& schemaIndexes();

// A store's words for the column types. id is the whole declaration of an id column that
// the database numbers itself, PRIMARY KEY included; text is followed by "(length)" and
// decimal by "(digits,scale)".
struct TypeWords {
    std::string_view id, integer, text, real, decimal, timestamp;
};

// One column's declaration as createTablesSql writes it ("PRICE NUMERIC(15,4) NOT NULL").
std::string columnSql(const ColumnDef& column, const TypeWords& words);
// The definition of a table of schemaTables().
const TableDef& schemaTable(std::string_view name);
// CREATE TABLE for one table of schemaTables(), under another name when given.
std::string createTableSql(const TableDef& table, const TypeWords& words, std::string_view name = {});

std::string createIndexSql(const IndexDef& index);
// Every CREATE TABLE and CREATE INDEX, in an order that makes each reference after its table.
std::string createTablesSql(const TypeWords& words);

}  // namespace velquora::store
