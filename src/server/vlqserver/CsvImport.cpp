/*
 * Turns the bytes of a CSV file of customers or items into a batch of records and a list of
 * problems. TableReader checks the encoding mark and the header, then yields each row's fields in
 * a fixed column order. readRows passes them to a function that builds the record, and keeps the
 * rows without problems whose code is new. A bad mark or header yields no rows, while a bad row is
 * reported and left out. All stages append to the table's one problem list.
 */
#include "server/vlqserver/CsvImport.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>

#include "server/engine/MasterRecords.h"
#include "server/store/CodeIndex.h"
#include "server/vlqserver/CsvReader.h"
#include "text/AsciiCase.h"
#include "text/FormatSettings.h"
#include "text/ShownText.h"
#include "text/Utf.h"
#include "text/ValueText.h"

namespace velquora::vlqserver {

namespace {

using dvk::text::upperAscii;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Names are written in upper case, because the header's names are folded to upper case before they
// are compared.
struct ColumnDef {
    const char* name;
    bool required;
};

// Removes blanks only, not tabs, and returns a view into the same bytes.
std::string_view trimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Walks a file whose columns are N known names: checks the encoding marks and the header,
// then hands each row's fields in the order of the defs (decoded to UTF-8, absent columns
// empty) to the caller. The fields are views into the reader, valid until the next row.
template <std::size_t N>
class TableReader {
public:
    TableReader(std::string_view bytes, const CsvOptions& options, const std::array<ColumnDef, N>& defs,
                std::vector<ImportProblem>& problems)
        : options_(options), defs_(defs), problems_(problems), reader_(start(bytes))
    {
        present_.fill(false);
        position_.fill(0);
        if (ready_) readHeader();
    }

    bool present(std::size_t def) const { return present_[def]; }

    // False at the end. line and fields describe a row that had no problem of syntax,
    // width or encoding; a row with such problems is reported and skipped.
    bool next(std::size_t& line, std::array<std::string_view, N>& fields)
    {
        if (!ready_) return false;
        while (reader_.next(record_)) {
            line = record_.line;
            if (rowFields(fields)) return true;
        }
        return false;
    }

    void problem(std::size_t line, std::string column, std::string reason)
    {
        problems_.push_back({line, std::move(column), std::move(reason)});
    }

private:
    // Runs while reader_ is being initialised and gives it the bytes to read. A refused file gives
    // an empty view and leaves ready_ false.
    std::string_view start(std::string_view bytes)
    {
        if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
            problem(1, "-",
                    "the file is UTF-16; save it as CSV in UTF-8 (or in Windows-1253 with --encoding 1253)");
            return {};
        }
        if (bytes.starts_with(kUtf8Bom)) {
            if (options_.encoding == FileEncoding::Windows1253) {
                problem(1, "-", "the file starts with a UTF-8 byte order mark; leave out --encoding 1253");
                return {};
            }
            // Left in place, the mark would stick to the first column's name, and CODE would not
            // be recognised.
            bytes.remove_prefix(kUtf8Bom.size());
        }
        ready_ = true;
        return bytes;
    }

    void readHeader()
    {
        // Cleared first, so that every early return leaves a reader that yields no rows.
        ready_ = false;
        if (!reader_.next(record_)) {
            problem(1, "-", "the file is empty; its first row must name the columns");
            return;
        }
        if (!record_.error.empty()) {
            problem(record_.line, "-", record_.error);
            return;
        }
        const auto known = [this] {
            std::string names;
            for (const auto& def : defs_) names += std::string(names.empty() ? "" : ", ") + def.name;
            return names;
        };
        // Mistakes in the names are collected instead of returning at the first, so one run shows
        // them all.
        bool usable = true;
        columns_ = record_.fields.size();
        for (std::size_t i = 0; i < record_.fields.size(); ++i) {
            const std::string name = upperAscii(trimSpaces(record_.fields[i]));
            std::size_t def = 0;
            while (def < N && name != defs_[def].name) ++def;
            if (def == N) {
                // A blank name is reported by its place, counted from 1: the third column is
                // "column 3".
                problem(record_.line, name.empty() ? "column " + std::to_string(i + 1) : name,
                        "not a column of this file (the columns are " + known() + ")");
                usable = false;
            } else if (present_[def]) {
                problem(record_.line, name, "named twice in the header");
                usable = false;
            } else {
                present_[def] = true;
                // Maps a def to its place in the file: the header NAME,CODE gives CODE (def 0)
                // position 1 and NAME (def 1) position 0.
                position_[def] = i;
            }
        }
        for (std::size_t def = 0; def < N; ++def) {
            if (defs_[def].required && !present_[def]) {
                problem(record_.line, defs_[def].name, "missing column (the header must name it)");
                usable = false;
            }
        }
        ready_ = usable;
    }

    // The reverse of position_: from a place in the row to the column's name. A place beyond the
    // header gets a number, so index 5 becomes "column 6".
    std::string columnName(std::size_t field) const
    {
        for (std::size_t def = 0; def < N; ++def)
            if (present_[def] && position_[def] == field) return defs_[def].name;
        return "column " + std::to_string(field + 1);
    }

    bool rowFields(std::array<std::string_view, N>& fields)
    {
        if (!record_.error.empty()) {
            problem(record_.line, columnName(record_.errorField), record_.error);
            return false;
        }
        const std::size_t count = record_.fields.size();
        if (count != columns_) {
            // The first field that is missing or too many. With five columns, a row of three gives
            // index 3, the header's fourth column; a row of seven gives index 5, shown as "column
            // 6".
            const std::size_t first = std::min(count, columns_);
            problem(record_.line, columnName(first),
                    count < columns_ ? "missing: the row has " + std::to_string(count) +
                                           " fields, the header " + std::to_string(columns_)
                                     : "the row has " + std::to_string(count) + " fields, the header only " +
                                           std::to_string(columns_));
            return false;
        }
        for (std::size_t def = 0; def < N; ++def) {
            if (!present_[def]) {
                fields[def] = {};
                continue;
            }
            const std::string& value = record_.fields[position_[def]];
            if (options_.encoding == FileEncoding::Windows1253) {
                // Each column has its own buffer, so decoding one leaves the views of the others
                // intact. The next row overwrites them.
                decoded_[def] = dvk::text::ansiToUtf8(value);
                fields[def] = decoded_[def];
            } else {
                fields[def] = value;
            }
        }
        return true;
    }

    // The options, defs and problem list are held by reference and must outlive the reader.
    const CsvOptions& options_;
    const std::array<ColumnDef, N>& defs_;
    std::vector<ImportProblem>& problems_;
    // Must stay declared before reader_: start() sets it during reader_'s initialisation, and a
    // later declaration would put it back to false. start() also uses the three references above.
    bool ready_ = false;
    CsvReader reader_;
    CsvRecord record_;
    std::array<std::string, N> decoded_;  // the row's fields in UTF-8, for a file in Windows-1253
    std::size_t columns_ = 0;
    std::array<bool, N> present_{};
    std::array<std::size_t, N> position_{};
};

void report(std::vector<ImportProblem>& problems, std::size_t line,
            const std::vector<engine::FieldProblem>& found)
{
    for (const auto& p : found) problems.push_back({line, p.column, p.reason});
}

// Empty is 0; otherwise a number in the file's decimal form, not negative.
std::optional<double> price(std::string_view text, const dvk::text::FormatSettings& format)
{
    if (text.empty()) return 0.0;
    return dvk::text::parseFloat(text, format);
}

// About one row per line end: room reserved up front saves copying large batches. Capped,
// so a file of blank lines cannot ask for memory it will never use.
std::size_t expectedRows(std::string_view bytes)
{
    constexpr std::size_t kMostReserved = 1'000'000;
    // The 1 is for a last line without a line end: three rows with two line ends count as 3. The
    // cap limits only the reservation; a longer file still has its rows read.
    return std::min(kMostReserved,
                    static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
}

// Every row of the file through toRow, which gives the record and its problems: those are
// reported by line, a code's later lines refused, and the rest go into the batch.
template <class Batch, std::size_t N, class ToRow>
void readRows(std::string_view bytes, TableReader<N>& reader, CsvTable<Batch>& table, ToRow toRow)
{
    const std::size_t rows = expectedRows(bytes);
    table.batch.rows.reserve(rows);
    store::CodeIndex codes(rows);  // code -> the line it came first on
    std::size_t line = 0;
    std::array<std::string_view, N> fields;
    while (reader.next(line, fields)) {
        auto [row, found] = toRow(fields);
        report(table.problems, line, found);
        if (const auto firstLine = codes.add(row.code, line))
            table.problems.push_back({line, "CODE",
                                      "'" + dvk::text::shownText(row.code) + "' is on line " +
                                          std::to_string(*firstLine) + " already"});
        else if (found.empty())
            table.batch.rows.push_back(std::move(row));
    }
}

// The order is a contract: readCustomers and readItems address these columns by index, both in
// present() and in the fields, so a change here must be made there too.
constexpr std::array<ColumnDef, 5> kCustomerColumns{
    {{"CODE", true}, {"NAME", true}, {"AFM", false}, {"CITY", false}, {"PHONE", false}}};
constexpr std::array<ColumnDef, 5> kItemColumns{
    {{"CODE", true}, {"DESCRIPTION", true}, {"MUNIT", false}, {"WHSPRICE", false}, {"RTLPRICE", false}}};

}  // namespace

CsvTable<store::CustomerImport> readCustomers(std::string_view bytes, const CsvOptions& options)
{
    CsvTable<store::CustomerImport> table;
    TableReader<5> reader(bytes, options, kCustomerColumns, table.problems);
    // An absent column and an empty field both arrive as empty text, so the batch itself records
    // which optional columns the header named.
    table.batch.taxId = reader.present(2);
    table.batch.city = reader.present(3);
    table.batch.phone = reader.present(4);
    readRows(bytes, reader, table, [](const std::array<std::string_view, 5>& f) {
        // The fields are copied into strings because their views end with the next row.
        store::DemoCustomer customer{std::string(f[0]), std::string(f[1]), std::string(f[2]),
                                     std::string(f[3]), std::string(f[4])};
        auto found = engine::customerProblems(customer);
        return std::pair{std::move(customer), std::move(found)};
    });
    return table;
}

CsvTable<store::ItemImport> readItems(std::string_view bytes, const CsvOptions& options)
{
    CsvTable<store::ItemImport> table;
    TableReader<5> reader(bytes, options, kItemColumns, table.problems);
    table.batch.unit = reader.present(2);
    table.batch.wholesalePrice = reader.present(3);
    table.batch.retailPrice = reader.present(4);
    dvk::text::FormatSettings format = dvk::text::FormatSettings::invariant();
    // Both price columns are parsed with this one format; only its decimal separator comes from
    // the options.
    format.decimalSeparator = options.decimalSeparator;
    readRows(bytes, reader, table, [&](const std::array<std::string_view, 5>& f) {
        store::DemoItem item{std::string(f[0]), std::string(f[1]), std::string(f[2]), 0, 0};
        std::vector<engine::FieldProblem> unreadable;
        // Each entry pairs a column with its text and a pointer into item, so one loop fills both
        // prices and can report both.
        for (auto [column, text, value] : {std::tuple{"WHSPRICE", f[3], &item.wholesalePrice},
                                           std::tuple{"RTLPRICE", f[4], &item.retailPrice}}) {
            // Empty text counts as read and gives 0. A text that cannot be read leaves the price
            // at its initial 0.
            if (auto parsed = price(text, format))
                *value = *parsed;
            else
                unreadable.push_back(
                    {column, "'" + dvk::text::shownText(text) + "' is not a price (decimal separator '" +
                                 std::string(1, options.decimalSeparator) + "', no thousands separators)"});
        }
        auto found = engine::itemProblems(item);
        // Added to the list that readRows tests, so an unreadable price keeps the row out of the
        // batch even if itemProblems accepts the 0 in its place.
        found.insert(found.end(), unreadable.begin(), unreadable.end());
        return std::pair{std::move(item), std::move(found)};
    });
    return table;
}

}  // namespace velquora::vlqserver
