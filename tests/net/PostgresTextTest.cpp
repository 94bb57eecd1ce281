// Reading PostgreSQL's SQL text and values without a server: statement kinds, the select
// list's spelling of result names, and typed values from text output.
#include <gtest/gtest.h>

#include <cmath>

#include "server/store/postgres/PgSession.h"
#include "server/store/postgres/ResultValues.h"
#include "server/store/postgres/SqlText.h"

namespace {

using namespace velquora::store::postgres;
using velquora::store::Timestamp;
using velquora::store::Value;

// The statements both stores share are written with ?; a ? inside quoted text is text.
TEST(SqlText, SharedStatementsGetNumberedParameters)
{
    struct Row {
        const char* sql;
        const char* numbered;
    };
    const Row rows[] = {
        {"SELECT 1", "SELECT 1"},
        {"WHERE A = ? AND B = ?", "WHERE A = $1 AND B = $2"},
        {"WHERE A = '?' AND B = ?", "WHERE A = '?' AND B = $1"},
        {"WHERE A = 'it''s ?' AND B = ?", "WHERE A = 'it''s ?' AND B = $1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sql);
        EXPECT_EQ(numberedParameters(row.sql), row.numbered);
    }
}

TEST(SqlText, FirstKeywordLooksPastCommentsStringsAndParentheses)
{
    struct Row {
        const char* name;
        const char* sql;
        const char* keyword;
    };
    const Row rows[] = {
        {"plain", "select 1", "SELECT"},
        {"line comment", "-- DELETE\nSELECT 1", "SELECT"},
        {"nested block comment", "/* a /* DELETE */ b */ WITH x AS (SELECT 1) SELECT * FROM x", "WITH"},
        {"parenthesised", "((SELECT 1))", "SELECT"},
        {"only parentheses", "((", "("},
        {"a write", "  DELETE FROM CUSTOMER", "DELETE"},
        {"a block of code", "DO $$ BEGIN END $$", "DO"},
        {"nothing but a comment", "-- SELECT", ""},
        {"an unclosed comment", "/* SELECT", ""},
        {"a string first", "'SELECT'", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(firstKeyword(row.sql), row.keyword);
    }
}

TEST(SqlText, ResultNamesTakeTheSelectListsSpelling)
{
    struct Row {
        const char* name;
        const char* sql;
        const char* folded;
        const char* spelled;
    };
    const Row rows[] = {
        {"upper-case column", "SELECT S.CODEID FROM DOCSERIES S", "codeid", "CODEID"},
        {"mixed-case alias", "SELECT COUNT(*) AS Total FROM CUSTOMER", "total", "Total"},
        {"Greek alias kept", "SELECT CODE Κωδικός FROM CUSTOMER", "Κωδικός", "Κωδικός"},
        {"quoted name kept", "SELECT CODE \"lower\" FROM CUSTOMER", "lower", "lower"},
        {"quote inside a quoted name", "SELECT 1 AS \"a\"\"b\"", "a\"b", "a\"b"},
        {"a star: the schema's spelling", "SELECT * FROM CUSTOMER", "afm", "AFM"},
        {"a word in a string does not count", "SELECT 'Afm', AFM FROM CUSTOMER", "afm", "AFM"},
        {"a word in a comment does not count", "SELECT /* Afm */ AFM FROM CUSTOMER", "afm", "AFM"},
        {"a word in a dollar quote does not count", "SELECT $q$ Afm $q$, AFM FROM CUSTOMER", "afm", "AFM"},
        {"an escaped quote in an E string", "SELECT E'it\\'s Afm', AFM FROM CUSTOMER", "afm", "AFM"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SpelledNames(row.sql)(row.folded), row.spelled);
    }
}

TEST(ResultValues, TextOutputBecomesTypedValues)
{
    constexpr Oid kInt4 = 23, kInt8 = 20, kFloat8 = 701, kNumeric = 1700, kBool = 16, kDate = 1082,
                  kTimestamp = 1114, kTimestampTz = 1184, kText = 25;
    struct Row {
        const char* name;
        Oid type;
        const char* text;
        Value expected;
    };
    const Row rows[] = {
        {"int4", kInt4, "-42", int64_t{-42}},
        {"int8 past 32 bits", kInt8, "9000000000", int64_t{9000000000}},
        {"double", kFloat8, "96.6", 96.6},
        {"numeric", kNumeric, "2.50", 2.5},
        {"boolean", kBool, "t", int64_t{1}},
        {"date", kDate, "2024-03-15", Timestamp{2024, 3, 15}},
        {"timestamp", kTimestamp, "2024-03-15 10:20:30", Timestamp{2024, 3, 15, 10, 20, 30}},
        {"timestamp with trimmed fraction", kTimestamp, "2024-03-15 10:20:30.5",
         Timestamp{2024, 3, 15, 10, 20, 30, 500}},
        {"timestamp with microseconds", kTimestamp, "2024-03-15 10:20:30.123456",
         Timestamp{2024, 3, 15, 10, 20, 30, 123}},
        {"timestamp with zone", kTimestampTz, "2024-03-15 10:20:30+02", Timestamp{2024, 3, 15, 10, 20, 30}},
        {"infinity stays text", kTimestamp, "infinity", std::string("infinity")},
        {"BC dates stay text", kDate, "0044-03-15 BC", std::string("0044-03-15 BC")},
        {"NaN reads as a double", kFloat8, "NaN", Value{}},
        {"text", kText, "Αθήνα", std::string("Αθήνα")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Value value = valueOf(row.type, row.text);
        if (std::holds_alternative<std::monostate>(row.expected)) {
            ASSERT_TRUE(std::holds_alternative<double>(value));
            EXPECT_TRUE(std::isnan(std::get<double>(value)));
        } else {
            EXPECT_EQ(value, row.expected);
        }
    }
}

TEST(ResultValues, ColumnsCarryKindAndWidth)
{
    EXPECT_EQ(columnOf(1043, 15 + 4).size, 15) << "VARCHAR(15)";
    EXPECT_EQ(columnOf(1043, -1).size, 0) << "VARCHAR without a length";
    EXPECT_EQ(columnOf(23, -1).kind, velquora::store::ColumnKind::Int32);
    EXPECT_EQ(columnOf(20, -1).kind, velquora::store::ColumnKind::Unknown) << "BIGINT: the values decide";
    EXPECT_EQ(columnOf(1114, -1).kind, velquora::store::ColumnKind::DateTime);
}

}  // namespace
