/*
 * Turns one company's records into CSV, on standard output or in a file. runExport() settles the
 * options that can be refused before it opens the database, and creates the output only once the
 * company is found. exportRows() has the store call back for each row and passes it to a
 * CsvWriter, whose blocks reach the disk through OutputFile's stream and its DescriptorBuffer. The
 * order at the end matters: the writer is flushed first, then commit() renames the partial file
 * over the target.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <vector>

#include "server/store/IsoTime.h"
#include "server/store/open/OpenStore.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/CsvWriter.h"
#include "server/vlqserver/MasterOptions.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/Subcommands.h"
#include "text/FormatSettings.h"
#include "text/ValueText.h"

namespace velquora::vlqserver {

const char* const kExportUsage =
    "vlqserver export customers|items|documents --company N --database PATH|URL\n"
    "                 [--from DATE] [--to DATE] [--decimal .|,] [--keep-formulas] [FILE|-]\n"
    "  Writes the company's records as CSV in UTF-8 to FILE (readable by its owner only,\n"
    "  replaced only once the export is complete), or to standard output without FILE or\n"
    "  with -. The first row names the columns:\n"
    "    customers: CODE,NAME,AFM,CITY,PHONE\n"
    "    items:     CODE,DESCRIPTION,MUNIT,WHSPRICE,RTLPRICE\n"
    "    documents: SERIES,NUMBER,TRADECODE,DATE,CUSTOMER,ITEM,QUANTITY,PRICE,LINEVALUE,USER\n"
    "  A text that a spreadsheet would run as a formula (it starts with = + - @, TAB or CR)\n"
    "  gets a leading ' unless --keep-formulas is given: with it, customer and item files\n"
    "  can be imported again as they are. Documents come one row per\n"
    "  line, by date; --from and --to (YYYY-MM-DD, both days included) choose the dates.\n"
    "  Dates are YYYY-MM-DD, followed by the time when it is not midnight. Numbers use the\n"
    "  decimal separator --decimal names (default .).\n";

namespace {

std::optional<store::Timestamp> day(const Arguments& arguments, const char* name, bool endOfDay)
{
    const auto text = arguments.option(name);
    if (!text) return std::nullopt;
    // The length is tested first, so a text with a time after the date is refused even if
    // parseIso() could read it.
    auto date = text->size() == 10 ? store::parseIso(*text) : std::nullopt;
    if (!date)
        throw UsageError(std::string("--") + name + " takes a date as YYYY-MM-DD, not '" + *text + "'");
    // The last day counts in full: --to 2024-03-31 becomes 2024-03-31 23:59:59.999, so a document
    // dated that afternoon is still in the range.
    if (endOfDay) {
        date->hour = 23;
        date->minute = 59;
        date->second = 59;
        date->millisecond = 999;
    }
    return date;
}

std::string dateText(const store::Timestamp& date)
{
    std::string text = store::formatIso(date);
    // Exactly at midnight only the ten characters of YYYY-MM-DD stay; one millisecond later the
    // time is kept.
    if (date.hour == 0 && date.minute == 0 && date.second == 0 && date.millisecond == 0) text.resize(10);
    return text;
}

// Bytes to a file descriptor, as an ostream: the partial file is written through the
// descriptor it was made with, never opened again by name.
class DescriptorBuffer final : public std::streambuf {
public:
    void attach(int fd) { fd_ = fd; }

protected:
    // write() may take fewer bytes than it was given, so the loop goes on from where it stopped.
    // On an error the count returned is short, which makes the ostream set its badbit;
    // CsvWriter::flush() and commit() both look at that state.
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        std::streamsize done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, data + done, static_cast<std::size_t>(count - done));
            // A signal arrived before any byte was written; the same bytes are tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return done;
            done += n;
        }
        return done;
    }
    // No put area is ever set, so a single character put to the stream arrives here and is written
    // at once. An eof argument carries no byte, and the answer must then differ from eof to mean
    // success.
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
    }

private:
    int fd_ = -1;
};

// Writes to a new owner-only file beside the target, made with O_EXCL under a name of its
// own (so neither a planted FILE.partial nor a link there is followed, and the umask does
// not matter), and puts it in place only when complete, so a failed export leaves what was
// there.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path)
    {
        // mkostemp() writes the name it chose over the six X, so it needs a writable array ending
        // in a null: out.csv becomes out.csv.partial- and six characters. Being in the target's
        // directory lets rename() replace the target in one step.
        std::vector<char> name(path.begin(), path.end());
        const std::string suffix = ".partial-XXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
        if (fd_ < 0)
            throw std::runtime_error("Cannot create a file beside " + path + ": " + std::strerror(errno));
        partial_ = name.data();
        buffer_.attach(fd_);
        // A stream built on a null buffer starts with badbit set; rdbuf() installs the buffer and
        // clears that state too.
        stream_.rdbuf(&buffer_);
    }
    // Runs as well when exportRows() or commit() throws: unless the rename succeeded, the partial
    // file is removed and the target stays untouched.
    ~OutputFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!done_) ::unlink(partial_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    void commit()
    {
        stream_.flush();
        // The data must be on the disk before the rename, or a crash could leave the target's name
        // on an incomplete file. A stream that has already failed is not synced, but the
        // descriptor is still closed below.
        const bool written = stream_ && ::fsync(fd_) == 0;
        const bool closed = ::close(fd_) == 0;
        // Reset before anything can throw, so the destructor does not close the same number twice;
        // by then it could belong to another file.
        fd_ = -1;
        if (!written || !closed) throw std::runtime_error("Cannot write " + partial_);
        if (std::rename(partial_.c_str(), path_.c_str()) != 0)
            throw std::runtime_error("Cannot rename " + partial_ + " to " + path_ + ": " +
                                     std::strerror(errno));
        done_ = true;
    }

private:
    std::string path_, partial_;
    int fd_ = -1;
    DescriptorBuffer buffer_;
    std::ostream stream_{nullptr};
    bool done_ = false;
};

// Returns the number of data rows, without the header, which is written even when there are none.
// Texts go through field() and may be defused, while numbers go through number(), so a quantity of
// -2 keeps its plain sign. With a decimal comma a price such as 12,5 holds the field separator,
// and the writer puts it in quotes.
std::size_t exportRows(store::MasterData& data, const std::string& what, int32_t company,
                       const store::DateRange& dates, const dvk::text::FormatSettings& format, CsvWriter& csv)
{
    std::size_t rows = 0;
    const auto number = [&](double value) { return dvk::text::formatFloat(value, format); };
    if (what == "customers") {
        csv.field("CODE").field("NAME").field("AFM").field("CITY").field("PHONE").endRecord();
        data.exportCustomers(company, [&](const store::DemoCustomer& c) {
            csv.field(c.code).field(c.name).field(c.taxId).field(c.city).field(c.phone).endRecord();
            ++rows;
        });
    } else if (what == "items") {
        csv.field("CODE").field("DESCRIPTION").field("MUNIT").field("WHSPRICE").field("RTLPRICE").endRecord();
        data.exportItems(company, [&](const store::DemoItem& i) {
            csv.field(i.code).field(i.description).field(i.unit).number(number(i.wholesalePrice));
            csv.number(number(i.retailPrice)).endRecord();
            ++rows;
        });
    } else {
        for (const char* name : {"SERIES", "NUMBER", "TRADECODE", "DATE", "CUSTOMER", "ITEM", "QUANTITY",
                                 "PRICE", "LINEVALUE", "USER"})
            csv.field(name);
        csv.endRecord();
        data.exportDocuments(company, dates, [&](const store::DocumentLine& l) {
            csv.field(l.seriesCode)
                .number(std::to_string(l.number))
                .field(l.tradeCode)
                .field(dateText(l.date));
            csv.field(l.customerCode).field(l.itemCode).number(number(l.quantity)).number(number(l.price));
            csv.number(number(l.lineValue)).field(l.userName).endRecord();
            ++rows;
        });
    }
    // Sends the last partial block and throws if the stream has failed, so the caller does not go
    // on to commit() with rows lost.
    csv.flush();
    return rows;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Arguments arguments(args, {"database", "config", "company", "from", "to", "decimal"}, {"keep-formulas"});
    const auto& words = arguments.positional();
    if (words.empty() || words.size() > 2 ||
        (words[0] != "customers" && words[0] != "items" && words[0] != "documents"))
        throw UsageError("export needs 'customers', 'items' or 'documents', then FILE or nothing");
    const std::string& what = words[0];
    const int32_t company = requiredCompany(arguments);
    const std::string database = databaseOf(arguments);
    const store::DateRange dates{day(arguments, "from", false), day(arguments, "to", true)};
    if (what != "documents" && (dates.from || dates.to))
        throw UsageError("--from and --to are for documents");
    dvk::text::FormatSettings format = dvk::text::FormatSettings::invariant();
    format.decimalSeparator = decimalSeparator(arguments);

    auto data = store::openMasterData(database);
    // Tested before the output is made, so a wrong company number creates no file and replaces
    // none.
    if (!data->findCompany(company))
        throw std::runtime_error("There is no company " + std::to_string(company));
    const std::string file = words.size() == 2 ? words[1] : "-";
    const auto formulas =
        arguments.flag("keep-formulas") ? CsvWriter::Formulas::Kept : CsvWriter::Formulas::Defused;
    std::size_t rows = 0;
    if (file == "-") {
        CsvWriter csv(out, formulas);
        rows = exportRows(*data, what, company, dates, format, csv);
    } else {
        // Declared before the writer, which keeps a reference to its stream.
        OutputFile output(file);
        CsvWriter csv(output.stream(), formulas);
        rows = exportRows(*data, what, company, dates, format, csv);
        output.commit();
    }
    // Goes to the error stream because standard output may be carrying the CSV itself.
    err << "vlqserver: exported " << rows << ' ' << (what == "documents" ? "document lines" : what)
        << " of company " << company << '\n';
    return 0;
}

}  // namespace velquora::vlqserver
