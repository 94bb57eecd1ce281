// CSV in and out for the master data commands: the reader's records and lines, and every
// problem a customer or item file can have, with the line and column it is reported at.
#include <gmock/gmock.h>

#include <optional>
#include <sstream>

#include "server/engine/MasterRecords.h"
#include "server/store/CodeIndex.h"
#include "server/vlqserver/CsvImport.h"
#include "server/vlqserver/CsvReader.h"
#include "server/vlqserver/CsvWriter.h"

namespace velquora::vlqserver {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Reads on until next returns false. One record object is filled again and again, so each turn
// stores a copy. A malformed record is handed out like a good one, with its error set, which is
// how the tests below get to see it.
std::vector<CsvRecord> readAll(std::string_view text)
{
    CsvReader reader(text);
    std::vector<CsvRecord> records;
    CsvRecord record;
    while (reader.next(record)) records.push_back(record);
    return records;
}

TEST(CsvReader, RecordsFieldsAndTheirLines)
{
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::vector<std::string>> fields;
        std::vector<std::size_t> lines;
    } rows[] = {
        {"plain fields, CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"LF and a last line without end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"lone CR ends a record", "a\rb\r", {{"a"}, {"b"}}, {1, 2}},
        {"empty fields", ",a,,\n", {{"", "a", "", ""}}, {1}},
        {"separator at the very end", "a,", {{"a", ""}}, {1}},
        {"quoted comma and doubled quote", "\"x, \"\"y\"\"\",z\n", {{"x, \"y\"", "z"}}, {1}},
        {"quoted line breaks move the next record's line",
         "\"one\r\ntwo\nthree\",x\nnext\n",
         {{"one\r\ntwo\nthree", "x"}, {"next"}},
         {1, 4}},
        {"empty quoted field", "\"\",a\n", {{"", "a"}}, {1}},
        {"blank lines are skipped but counted", "a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        {"Greek bytes pass through", "Κ1,Παπαδόπουλος\n", {{"Κ1", "Παπαδόπουλος"}}, {1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto records = readAll(row.text);
        // Must be an ASSERT: the loop below uses one index for the records read and for the
        // expected rows, and a wrong count would run past the end of one of them.
        ASSERT_EQ(records.size(), row.fields.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].fields, row.fields[i]);
            EXPECT_EQ(records[i].line, row.lines[i]);
            EXPECT_EQ(records[i].error, "");
        }
    }
}

// After a bad quote the reader gives up the rest of that line only and starts afresh on the next.
// A quote that is never closed has no such end: it takes "next" along with it, so a single record
// comes back.
TEST(CsvReader, MalformedRecordsSayWhereAndTheNextRecordIsRead)
{
    struct Row {
        const char* name;
        std::string text;
        // Counted from 0: in a,b"c,d the stray quote sits in field 1.
        std::size_t errorField;
        const char* reason;
        std::size_t records;
    } rows[] = {
        {"quote inside an unquoted field", "a,b\"c,d\nnext\n", 1, "a quote inside an unquoted field", 2},
        {"text after the closing quote", "\"a\"b,c\nnext\n", 0, "text after the closing quote", 2},
        {"quote never closed", "a,\"open\nnext\n", 1, "not closed before the end of the file", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto records = readAll(row.text);
        ASSERT_EQ(records.size(), row.records);
        EXPECT_THAT(records[0].error, ::testing::HasSubstr(row.reason));
        EXPECT_EQ(records[0].errorField, row.errorField);
        if (row.records > 1) {
            EXPECT_EQ(records[1].fields, std::vector<std::string>{"next"});
            EXPECT_EQ(records[1].line, 2u);
        }
    }
}

// Commas, quotes and line breaks make the writer quote a field, and a quote inside is doubled.
// Blanks at the ends, Greek letters and an empty field among others are written bare, since the
// reader gives them back unchanged.
TEST(CsvWriter, QuotesWhatNeedsItAndReadsBackTheSame)
{
    const std::vector<std::string> fields{"plain",    "a,b", "say \"hi\"", "two\r\nlines",
                                          " padded ", "",    "Ωμέγα"};
    std::ostringstream out;
    CsvWriter csv(out);
    for (const auto& f : fields) csv.field(f);
    csv.endRecord();
    // The string is looked at only after flush, an order each of the writer tests keeps.
    csv.flush();
    EXPECT_EQ(out.str(), "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\" padded \",,Ωμέγα\r\n");
    const auto records = readAll(out.str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields, fields);
}

// A spreadsheet runs a cell that starts with = + - @ (or TAB, CR) as a formula: such a text
// gets a leading ' unless the fields are kept for a file to import again; numbers never do.
TEST(CsvWriter, FormulasAreDefusedUnlessKeptAndNumbersAreLeftAlone)
{
    struct Row {
        const char* name;
        std::string text;
        // The first field exactly as it stands in the file, with its surrounding quotes: -2+3 is
        // expected as "'-2+3".
        std::string defused;
    };
    const Row rows[] = {
        {"a formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"plus", "+30 210 1234567", "\"'+30 210 1234567\""},
        {"minus", "-2+3", "\"'-2+3\""},
        {"at", "@SUM(A1)", "\"'@SUM(A1)\""},
        {"tab", "\t=1", "\"'\t=1\""},
        {"carriage return", "\r=1", "\"'\r=1\""},
        {"inside is harmless", "a=b", "a=b"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each text is written in both modes. The -1.5 beside it also starts with a minus, but it
        // goes through number and not field, so it has to come out bare in either mode.
        for (const auto formulas : {CsvWriter::Formulas::Defused, CsvWriter::Formulas::Kept}) {
            std::ostringstream out;
            CsvWriter csv(out, formulas);
            csv.field(row.text).number("-1.5").endRecord().flush();
            const auto records = readAll(out.str());
            ASSERT_EQ(records.size(), 1u);
            if (formulas == CsvWriter::Formulas::Defused) {
                EXPECT_EQ(out.str(), row.defused + ",-1.5\r\n");
            } else {
                // Compared after reading back, so quotes around the field do not matter here. The
                // text "\r=1" even needs them, because a bare CR would end the record.
                EXPECT_EQ(records[0].fields[0], row.text) << "kept as it was, for a round trip";
            }
            EXPECT_EQ(records[0].fields[1], "-1.5");
        }
    }
}

// One empty field written bare would be a blank line, which the reader skips, and the record would
// vanish. It is therefore written as "" in quotes. Two empty fields need no quotes, because their
// comma already makes the line count.
TEST(CsvWriter, ARecordOfOneEmptyFieldIsNotLostAsAnEmptyLine)
{
    const std::vector<std::vector<std::string>> written{{"a"}, {""}, {"", ""}, {"b"}};
    std::ostringstream out;
    CsvWriter csv(out);
    for (const auto& record : written) {
        for (const auto& f : record) csv.field(f);
        csv.endRecord();
    }
    csv.flush();
    EXPECT_EQ(out.str(), "a\r\n\"\"\r\n,\r\nb\r\n");
    std::vector<std::vector<std::string>> back;
    for (const auto& record : readAll(out.str())) back.push_back(record.fields);
    EXPECT_EQ(back, written);
}

// Turns each problem into one text such as "3: CODE: missing value", so that a test compares line,
// column, reason and order in a single step and a failure prints readable lists.
std::vector<std::string> problems(const std::vector<ImportProblem>& found)
{
    std::vector<std::string> out;
    for (const auto& p : found) out.push_back(std::to_string(p.line) + ": " + p.column + ": " + p.reason);
    return out;
}

// The byte order mark must not become part of the first column's name. Header names match whatever
// their case and the blanks around them, so "name " and " Code" are found, and the values follow
// the header's order rather than a fixed one.
TEST(CsvImport, CustomersInAnyColumnOrderWithBomQuotesAndGreek)
{
    const std::string file =
        "\xEF\xBB\xBF"
        "name , Code,CITY\r\n"
        "\"Παπαδόπουλος, Γιώργος\",Π001,Αθήνα\r\n"
        "\"Ο \"\"Γρήγορος\"\" Ο.Ε.\",Π002,\r\n";
    const auto table = readCustomers(file, {});
    EXPECT_THAT(problems(table.problems), ElementsAre());
    ASSERT_EQ(table.batch.rows.size(), 2u);
    EXPECT_EQ(table.batch.rows[0].code, "Π001");
    EXPECT_EQ(table.batch.rows[0].name, "Παπαδόπουλος, Γιώργος");
    EXPECT_EQ(table.batch.rows[0].city, "Αθήνα");
    EXPECT_EQ(table.batch.rows[1].name, "Ο \"Γρήγορος\" Ο.Ε.");
    // The flag follows the header and not the values: it is set although the second customer's
    // city is empty.
    EXPECT_TRUE(table.batch.city);
    EXPECT_FALSE(table.batch.taxId) << "columns the file leaves out are kept on update";
    EXPECT_FALSE(table.batch.phone);
}

// With a comma as decimal sign, 3,20 has to be quoted, or it would split into two fields. A price
// without decimals, the plain 4, is read under the same option.
TEST(CsvImport, ItemsInWindows1253WithDecimalComma)
{
    // "Ελιές" and "ΤΕΜ" in Windows-1253 bytes.
    const std::string file =
        "CODE,DESCRIPTION,MUNIT,WHSPRICE,RTLPRICE\n"
        "E1,\xC5\xEB\xE9\xDD\xF2,\xD4\xC5\xCC,\"3,20\",4\n";
    // The encoding and the decimal sign are separate options. The texts compared below are UTF-8,
    // so the reader must have converted the single-byte Greek.
    const auto table = readItems(file, {FileEncoding::Windows1253, ','});
    EXPECT_THAT(problems(table.problems), ElementsAre());
    ASSERT_EQ(table.batch.rows.size(), 1u);
    EXPECT_EQ(table.batch.rows[0].description, "Ελιές");
    EXPECT_EQ(table.batch.rows[0].unit, "ΤΕΜ");
    EXPECT_DOUBLE_EQ(table.batch.rows[0].wholesalePrice, 3.2);
    EXPECT_DOUBLE_EQ(table.batch.rows[0].retailPrice, 4.0);
}

// A bad row does not stop the reading: one pass collects the problems of all rows, and a row can
// have more than one. The numbers beside the text are lines of the file, and the expected list has
// to match them; inserting a row shifts the ones after it.
TEST(CsvImport, EveryBadRowIsReportedWithItsLineAndColumn)
{
    const std::string sixteen(16, 'C');
    // 64 letters and two Greek ones are 66 characters but 68 bytes in UTF-8. The expected message
    // says 66, which shows that characters are counted.
    const std::string sixtySix = std::string(64, 'x') + "ΩΩ";
    // The literal is cut after \x9B because a hex escape takes in all hex digits that follow, and
    // the 2 would become part of it. The std::string operands are there because two plain literals
    // cannot be joined with +.
    const std::string file =
        "CODE,DESCRIPTION,WHSPRICE\n"  // 1
        "A1,Fine,1.5\n"                // 2
        "," +
        std::string("no code,1\n") +  // 3
        "A2,,1\n"                     // 4
        + sixteen +
        ",Too long a code,1\n"  // 5
        "A3," +
        sixtySix +
        ",1\n"                      // 6
        "A4,Cyrillic Ж sign,1\n"    // 7
        "A5,Negative,-2\n"          // 8
        "A6,Comma price,\"1,5\"\n"  // 9
        "A1,Again,2\n"              // 10
        "A7,Bad \xCE byte,1\n"      // 11
        "A8,Short row\n"            // 12
        "A9,Stray \"quote,1\n"      // 13
        "A10,\"two\nlines\",abc\n"  // 14-15
        "A11,\x1B]0;title\x07,1\n"  // 16
        "A12,Tab\tand DEL\x7F,1\n"  // 17
        "A13,CSI \xC2\x9B"
        "2J,1\n"  // 18
        "A14,A 10 MB price," +
        std::string(10 << 20, '\x1B') +
        "\n"                                                                    // 19
        "A15,A price no document keeps,1.23456\n"                               // 20
        "A16,A price of 40 digits,1234567890123456789012345678901234567890\n";  // 21
    const auto table = readItems(file, {});
    const std::vector<std::string> expected{
        "3: CODE: missing value",
        "4: DESCRIPTION: missing value",
        "5: CODE: 16 characters, at most 15",
        "6: DESCRIPTION: 66 characters, at most 65",
        "7: DESCRIPTION: the character 'Ж' (U+0416) is not in the client's code page (Windows-1253)",
        "8: WHSPRICE: a price must not be negative",
        "9: WHSPRICE: '1,5' is not a price (decimal separator '.', no thousands separators)",
        "10: CODE: 'A1' is on line 2 already",
        "11: DESCRIPTION: not valid UTF-8 (is the file in another encoding?)",
        "12: WHSPRICE: missing: the row has 2 fields, the header 3",
        "13: DESCRIPTION: a quote inside an unquoted field (quote the whole field and double the quotes "
        "inside)",
        "14: DESCRIPTION: holds the control character U+000A",
        "14: WHSPRICE: 'abc' is not a price (decimal separator '.', no thousands separators)",
        "16: DESCRIPTION: holds the control character U+001B",
        "17: DESCRIPTION: holds the control character U+0009",
        "18: DESCRIPTION: holds the control character U+009B",
        "19: WHSPRICE: '" + std::string(40, '?') +
            "...' is not a price (decimal separator '.', no thousands separators)",
        "20: WHSPRICE: more than 4 decimals: a document's price keeps 4",
        "21: WHSPRICE: too large for a document's price",
    };
    EXPECT_THAT(problems(table.problems), ElementsAreArray(expected));
}

// "€Ωμέγα…" is 7 characters but 16 bytes: three each for the signs at its ends and two for each
// Greek letter. It fits a limit of 7, and with a limit of 6 the message says 7.
TEST(MasterRecords, TextsAreMeasuredInCharactersAndCheckedAgainstTheCodePage)
{
    struct Row {
        const char* name;
        std::string text;
        std::size_t maxChars;
        std::optional<std::string> expected;
    } rows[] = {
        {"Greek and three-byte signs the code page holds fit by characters", "€Ωμέγα…", 7, std::nullopt},
        {"one character too many", "€Ωμέγα…", 6, "7 characters, at most 6"},
        {"plain ASCII too long", "abcd", 3, "4 characters, at most 3"},
        {"a three-byte character the code page lacks", "a≠b", 9,
         "the character '≠' (U+2260) is not in the client's code page (Windows-1253)"},
        {"a character beyond 16 bits", "x\xF0\x9F\x98\x80", 9,
         "the character '\xF0\x9F\x98\x80' (U+1F600) is not in the client's code page (Windows-1253)"},
        {"empty and required", "", 9, "missing value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // No value means that the text is fine. The true marks the text as required; that is what
        // makes the empty one a problem.
        EXPECT_EQ(engine::textProblem(row.text, row.maxChars, true), row.expected);
    }
}

TEST(CodeIndex, EachCodeKeepsTheNumberItCameFirstWithAsTheTableGrows)
{
    store::CodeIndex codes(0);  // the smallest table: these codes make it grow several times
    constexpr std::size_t kCodes = 5000;
    // Numbers start at 2, the first line after a header, and differ for each code, so codes mixed
    // up while the table grows would show in the next loop.
    for (std::size_t i = 0; i < kCodes; ++i)
        ASSERT_EQ(codes.add("K" + std::to_string(i), i + 2), std::nullopt);
    // Offers 1 for codes that are all known by now. The answer must be the first number: 2 for K0,
    // 5001 for K4999.
    for (std::size_t i = 0; i < kCodes; ++i) ASSERT_EQ(codes.add("K" + std::to_string(i), 1), i + 2);
    EXPECT_TRUE(codes.contains("K4999"));
    EXPECT_FALSE(codes.contains("K5000"));
    EXPECT_FALSE(codes.contains("K")) << "a prefix of a code is another code";
    EXPECT_EQ(codes.add("", 7), std::nullopt) << "an empty code is one code like any other";
    EXPECT_EQ(codes.add("", 8), 7u);
}

TEST(CsvImport, FileAndHeaderProblemsStopBeforeTheRows)
{
    struct Row {
        const char* name;
        // A string made from a literal ends at its first zero byte, so the UTF-16 row is only the
        // two mark bytes and a C. The mark alone must give the encoding away. The marks are cut
        // from the text after them because C is a hex digit and would join the escape.
        std::string file;
        CsvOptions options;
        std::vector<std::string> expected;
    } rows[] = {
        {"empty file", "", {}, {"1: -: the file is empty; its first row must name the columns"}},
        {"required column missing, unknown and doubled columns",
         "code,TOWN,code\nA,B,C\n",
         {},
         {"1: TOWN: not a column of this file (the columns are CODE, NAME, AFM, CITY, PHONE)",
          "1: CODE: named twice in the header", "1: NAME: missing column (the header must name it)"}},
        {"UTF-16",
         "\xFF\xFE"
         "C\0",
         {},
         {"1: -: the file is UTF-16; save it as CSV in UTF-8 (or in Windows-1253 with --encoding 1253)"}},
        {"UTF-8 mark with --encoding 1253",
         "\xEF\xBB\xBF"
         "CODE,NAME\n",
         {FileEncoding::Windows1253, '.'},
         {"1: -: the file starts with a UTF-8 byte order mark; leave out --encoding 1253"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto table = readCustomers(row.file, row.options);
        EXPECT_THAT(problems(table.problems), ElementsAreArray(row.expected));
        EXPECT_TRUE(table.batch.rows.empty());
    }
}

}  // namespace
}  // namespace velquora::vlqserver
