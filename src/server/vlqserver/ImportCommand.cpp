/*
 * Reads a CSV of customers or items whole into memory, has it parsed and checked, and hands the
 * resulting batch to the store. runImport() works in strict stages: options, database, input,
 * parsing, then the store. A table with even one problem ends at reportProblems() with exit status
 * 1, so the store receives only a batch that had none. A dry run takes the same path and differs
 * in the write argument given to the store and in the wording of the summary.
 */
#include <algorithm>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/CsvImport.h"
#include "server/vlqserver/MasterOptions.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {

const char* const kImportUsage =
    "vlqserver import customers|items --company N --database PATH|URL [--encoding utf-8|1253]\n"
    "                 [--decimal .|,] [--dry-run] [--max-errors N] FILE|-\n"
    "  Reads a CSV file (- for standard input): fields separated by commas, in double quotes\n"
    "  when they hold commas, quotes (doubled) or line breaks. The first row names the\n"
    "  columns, in any order:\n"
    "    customers: CODE and NAME, and any of AFM, CITY, PHONE\n"
    "    items:     CODE and DESCRIPTION, and any of MUNIT, WHSPRICE, RTLPRICE\n"
    "  A code the company has already updates that record (columns the file does not name\n"
    "  keep their values); a new code adds one. The file is UTF-8, with or without a byte\n"
    "  order mark, or Windows-1253 with --encoding 1253. Prices use the decimal separator\n"
    "  --decimal names (default .), without thousands separators; an empty price is 0.\n"
    "  Codes have at most 15 characters, names and descriptions 65; every character must\n"
    "  be one the client's code page (Windows-1253) holds.\n"
    "  The import is one transaction: when any row is wrong, nothing is written, each\n"
    "  problem is reported on standard error as FILE:LINE: COLUMN: reason (the first\n"
    "  --max-errors, default 100, then their count) and the exit status is 1. --dry-run\n"
    "  checks the file and tells what it would do, without writing.\n";

namespace {

constexpr int kMostReports = 1'000'000;

// Spellings are compared exactly as listed, so Utf-8 in mixed case is refused.
FileEncoding encoding(const Arguments& arguments)
{
    const std::string value = arguments.option("encoding").value_or("utf-8");
    if (value == "utf-8" || value == "UTF-8" || value == "utf8") return FileEncoding::Utf8;
    if (value == "1253" || value == "windows-1253" || value == "cp1253") return FileEncoding::Windows1253;
    throw UsageError("--encoding takes utf-8 or 1253, not '" + value + "'");
}

// The whole input, held for the import's length. A file goes straight into a buffer that is
// not zeroed first: for a large file that would cost about as much as reading it.
class InputBytes {
public:
    // view_ points into text_ for standard input and into buffer_ for a file, so a view handed out
    // is good only while this object lives.
    InputBytes(const std::string& file, std::istream& in)
    {
        if (file == "-") {
            text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            view_ = text_;
            return;
        }
        std::ifstream stream(file, std::ios::binary | std::ios::ate);
        if (!stream) throw std::runtime_error("Cannot open " + file);
        // The file was opened at its end, so the position is its size. tellg() gives -1 on
        // failure, which max() turns into 0 before the cast to an unsigned type could make it
        // huge.
        const auto size = static_cast<std::size_t>(std::max<std::streamoff>(0, stream.tellg()));
        buffer_ = std::make_unique_for_overwrite<char[]>(size);
        stream.seekg(0);
        stream.read(buffer_.get(), static_cast<std::streamsize>(size));
        // Fewer bytes than the size means the file shrank or a read failed. Going on would import
        // a part of it as if it were the whole, and leave the rest of the buffer unset.
        if (stream.gcount() != static_cast<std::streamsize>(size))
            throw std::runtime_error("Cannot read " + file);
        view_ = std::string_view(buffer_.get(), size);
    }

    std::string_view view() const { return view_; }

private:
    std::string text_;
    std::unique_ptr<char[]> buffer_;
    std::string_view view_;
};

// True means that there were problems and the caller must stop. With 250 problems and a limit of
// 100 it prints the first 100, then "150 more problems not shown", then the total of 250. A limit
// of 0 leaves just the two counts.
template <class Batch>
bool reportProblems(const CsvTable<Batch>& table, const std::string& name, std::size_t limit,
                    std::ostream& err)
{
    if (table.problems.empty()) return false;
    std::size_t shown = 0;
    for (const auto& p : table.problems) {
        if (shown == limit) break;
        err << name << ':' << p.line << ": " << p.column << ": " << p.reason << '\n';
        ++shown;
    }
    if (shown < table.problems.size())
        err << name << ": " << table.problems.size() - shown << " more problems not shown\n";
    err << name << ": " << table.problems.size() << (table.problems.size() == 1 ? " problem" : " problems")
        << "; nothing was imported\n";
    return true;
}

}  // namespace

int runImport(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err)
{
    Arguments arguments(args, {"database", "config", "company", "encoding", "decimal", "max-errors"},
                        {"dry-run"});
    const auto& words = arguments.positional();
    if (words.size() != 2 || (words[0] != "customers" && words[0] != "items"))
        throw UsageError("import needs 'customers FILE' or 'items FILE' (- for standard input)");
    const bool customers = words[0] == "customers";
    const std::string& file = words[1];
    const int32_t company = requiredCompany(arguments);
    const std::string database = databaseOf(arguments);
    const CsvOptions options{encoding(arguments), decimalSeparator(arguments)};
    // Refused whenever the option is present, even with its default value, since customers have no
    // prices to read.
    if (customers && arguments.option("decimal")) throw UsageError("--decimal is for the prices of items");
    // The limit shortens only the report; every problem found still counts in the totals.
    const auto limit = static_cast<std::size_t>(arguments.count("max-errors", kMostReports).value_or(100));
    const bool write = !arguments.flag("dry-run");

    // Open the database first: a wrong --database should not wait for a large file.
    auto data = store::openMasterData(database);
    // Must stay in scope as long as bytes is used, because bytes is only a view of it.
    const InputBytes input(file, in);
    const std::string_view bytes = input.view();
    const std::string name = file == "-" ? "stdin" : file;
    store::ImportSummary summary;
    if (customers) {
        const auto table = readCustomers(bytes, options);
        if (reportProblems(table, name, limit, err)) return 1;
        // Reached only with an empty problem list, the condition CsvTable sets for writing. With
        // write false the store still returns the counts that the summary prints.
        summary = data->importCustomers(company, table.batch, write);
    } else {
        const auto table = readItems(bytes, options);
        if (reportProblems(table, name, limit, err)) return 1;
        summary = data->importItems(company, table.batch, write);
    }
    out << (write ? "Added " : "Would add ") << summary.added << " and " << (write ? "updated " : "update ")
        << summary.updated << ' ' << words[0] << " of company " << company
        << (write ? ".\n" : " (dry run: nothing was written).\n");
    return 0;
}

}  // namespace velquora::vlqserver
