// Field types and widths of a result packet: declared types first, widened where SQLite's
// loose typing put values that do not fit them.
#include <gtest/gtest.h>

#include "server/engine/ResultPacket.h"
#include "text/Utf.h"

namespace velquora::engine {
namespace {

using dvk::clientdata::FieldType;
using store::ColumnKind;
using store::Value;

// Each row builds a result of one column and checks the field made of it. The declared type holds
// until a value does not fit: in an Int32 column 2^40 makes it Int64, 2.5 makes it Double and
// "abc" makes it String of 3. A column of unknown kind takes its type from the values alone, and
// one with only nulls becomes String of 1.
TEST(ResultFields, TypesFromDeclarationsAndValues)
{
    struct Row {
        const char* name;
        ColumnKind kind;
        // In characters, and 0 where nothing is declared.
        int declaredSize;
        std::vector<Value> values;
        FieldType type;
        // The larger of the declared width and the longest text: "Αλφα" has 4 characters in 8
        // bytes, so a declared 2 grows to 4 and a declared 5 stays. In these rows only String has
        // a size; the other types, Memo among them, give 0.
        int size;
    } rows[] = {
        {"declared integer", ColumnKind::Int32, 0, {int64_t{1}, std::monostate{}}, FieldType::Int32, 0},
        {"integer beyond 32 bits", ColumnKind::Int32, 0, {int64_t{1} << 40}, FieldType::Int64, 0},
        {"declared integer holding a real", ColumnKind::Int32, 0, {int64_t{1}, 2.5}, FieldType::Double, 0},
        {"declared integer holding text", ColumnKind::Int32, 0, {std::string("abc")}, FieldType::String, 3},
        {"declared double", ColumnKind::Double, 0, {int64_t{3}, 2.5}, FieldType::Double, 0},
        {"declared width kept", ColumnKind::Text, 15, {std::string("ΤΔΑ")}, FieldType::String, 15},
        {"text longer than declared widens",
         ColumnKind::Text,
         2,
         {std::string("Αλφα")},
         FieldType::String,
         4},
        // Widths are in characters: Greek letters take two bytes each.
        {"more bytes than declared, fewer characters",
         ColumnKind::Text,
         5,
         {std::string("Αλφα")},
         FieldType::String,
         5},
        {"as many bytes as declared", ColumnKind::Text, 8, {std::string("Αλφα")}, FieldType::String, 8},
        {"more characters than declared among shorter texts",
         ColumnKind::Text,
         3,
         {std::string("ab"), std::string("Αλφα"), std::string("b")},
         FieldType::String,
         4},
        {"a text over the width in characters after ones within it",
         ColumnKind::Text,
         5,
         {std::string("Αλφαβ"), std::string("ab"), std::string("Αλφαβητο")},
         FieldType::String,
         8},
        {"expression of integers", ColumnKind::Unknown, 0, {int64_t{40}}, FieldType::Int32, 0},
        {"expression with reals", ColumnKind::Unknown, 0, {int64_t{1}, 0.5}, FieldType::Double, 0},
        {"expression of text",
         ColumnKind::Unknown,
         0,
         {std::string("abcde"), int64_t{1}},
         FieldType::String,
         5},
        {"expression of nulls only", ColumnKind::Unknown, 0, {std::monostate{}}, FieldType::String, 1},
        {"declared date time",
         ColumnKind::DateTime,
         0,
         {store::Timestamp{2024, 3, 15}},
         FieldType::DateTime,
         0},
        {"very long text is a memo", ColumnKind::Unknown, 0, {std::string(9000, 'x')}, FieldType::Memo, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        store::QueryResult result;
        result.columns.push_back({"C", row.kind, row.declaredSize});
        // Each value becomes a row with a single cell.
        for (const auto& v : row.values) result.rows.push_back({v});
        auto fields = resultFields(result);
        // Must be an ASSERT, because the next lines read the first field.
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].type, row.type);
        EXPECT_EQ(fields[0].size, row.size);
    }
}

TEST(ResultFields, EachColumnIsWidenedByItsOwnTexts)
{
    store::QueryResult result;
    result.columns = {{
                          "A",
                          ColumnKind::Text,
                          3,
                      },
                      {"B", ColumnKind::Text, 10},
                      {"C", ColumnKind::Text, 2}};
    // The texts that are too long stand in different rows: A's 8 characters in the first, B's 15
    // in the second. C fits its 2 throughout, so a width carried over from a neighbour or taken
    // from one row alone would show.
    result.rows = {{std::string("abcdefgh"), std::string("xy"), std::string("z")},
                   {std::string("a"), std::string("Αλφα Βήτα Γάμμα"), std::string("zz")}};
    std::vector<int> widths;
    for (const auto& field : resultFields(result)) widths.push_back(field.size);
    EXPECT_EQ(widths, (std::vector<int>{8, 15, 2}));
}

TEST(ResultFields, NamesAreKeptAndRepeatsNumbered)
{
    store::QueryResult result;
    // The order matters, since a name is numbered against those before it. "id" repeats "ID"
    // without regard to case and becomes "id_1", so the later "ID_1" is itself a repeat and
    // becomes "ID_1_1". The empty name becomes "COLUMN".
    for (const char* name : {"ID", "id", "Κωδικός", "", "ID_1"})
        result.columns.push_back({name, ColumnKind::Int32, 0});
    std::vector<std::string> names;
    // Field names are held in the ANSI code page, so they are turned back into UTF-8 to compare
    // with the literals here.
    for (const auto& field : resultFields(result)) names.push_back(dvk::text::ansiToUtf8(field.name));
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "id_1", "Κωδικός", "COLUMN", "ID_1_1"}));
}

}  // namespace
}  // namespace velquora::engine
