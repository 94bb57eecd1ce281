#include <filesystem>
#include <fstream>
#include <ostream>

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
    "                 [--from DATE] [--to DATE] [--decimal .|,] [FILE|-]\n"
    "  Writes the company's records as CSV in UTF-8 to FILE (replaced only once the export\n"
    "  is complete), or to standard output without FILE or with -. The first row names the\n"
    "  columns:\n"
    "    customers: CODE,NAME,AFM,CITY,PHONE\n"
    "    items:     CODE,DESCRIPTION,MUNIT,WHSPRICE,RTLPRICE\n"
    "    documents: SERIES,NUMBER,TRADECODE,DATE,CUSTOMER,ITEM,QUANTITY,PRICE,LINEVALUE,USER\n"
    "  Customer and item files can be imported again as they are. Documents come one row per\n"
    "  line, by date; --from and --to (YYYY-MM-DD, both days included) choose the dates.\n"
    "  Dates are YYYY-MM-DD, followed by the time when it is not midnight. Numbers use the\n"
    "  decimal separator --decimal names (default .).\n";

namespace {

std::optional<store::Timestamp> day(const Arguments& arguments, const char* name, bool endOfDay)
{
    const auto text = arguments.option(name);
    if (!text) return std::nullopt;
    auto date = text->size() == 10 ? store::parseIso(*text) : std::nullopt;
    if (!date)
        throw UsageError(std::string("--") + name + " takes a date as YYYY-MM-DD, not '" + *text + "'");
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
    if (date.hour == 0 && date.minute == 0 && date.second == 0 && date.millisecond == 0) text.resize(10);
    return text;
}

// Writes to a new file beside the target and puts it in place only when complete, so a
// failed export leaves what was there.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : path_(path), partial_(path + ".partial")
    {
        stream_.open(partial_, std::ios::binary | std::ios::trunc);
        if (!stream_) throw std::runtime_error("Cannot write " + partial_);
    }
    ~OutputFile()
    {
        if (!done_) {
            std::error_code ignored;
            std::filesystem::remove(partial_, ignored);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& stream() { return stream_; }
    void commit()
    {
        stream_.close();
        if (!stream_) throw std::runtime_error("Cannot write " + partial_);
        std::filesystem::rename(partial_, path_);
        done_ = true;
    }

private:
    std::string path_, partial_;
    std::ofstream stream_;
    bool done_ = false;
};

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
            csv.field(i.code).field(i.description).field(i.unit).field(number(i.wholesalePrice));
            csv.field(number(i.retailPrice)).endRecord();
            ++rows;
        });
    } else {
        for (const char* name : {"SERIES", "NUMBER", "TRADECODE", "DATE", "CUSTOMER", "ITEM", "QUANTITY",
                                 "PRICE", "LINEVALUE", "USER"})
            csv.field(name);
        csv.endRecord();
        data.exportDocuments(company, dates, [&](const store::DocumentLine& l) {
            csv.field(l.seriesCode)
                .field(std::to_string(l.number))
                .field(l.tradeCode)
                .field(dateText(l.date));
            csv.field(l.customerCode).field(l.itemCode).field(number(l.quantity)).field(number(l.price));
            csv.field(number(l.lineValue)).field(l.userName).endRecord();
            ++rows;
        });
    }
    csv.flush();
    return rows;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Arguments arguments(args, {"database", "config", "company", "from", "to", "decimal"}, {});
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
    if (!data->findCompany(company))
        throw std::runtime_error("There is no company " + std::to_string(company));
    const std::string file = words.size() == 2 ? words[1] : "-";
    std::size_t rows = 0;
    if (file == "-") {
        CsvWriter csv(out);
        rows = exportRows(*data, what, company, dates, format, csv);
    } else {
        OutputFile output(file);
        CsvWriter csv(output.stream());
        rows = exportRows(*data, what, company, dates, format, csv);
        output.commit();
    }
    err << "vlqserver: exported " << rows << ' ' << (what == "documents" ? "document lines" : what)
        << " of company " << company << '\n';
    return 0;
}

}  // namespace velquora::vlqserver
