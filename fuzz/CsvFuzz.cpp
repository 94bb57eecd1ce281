// CSV files as an administrator might hand them to an import: the reader must end, count
// lines sensibly and read back what the writer writes; the customer and item checks must
// take any bytes without failing.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Check.h"
#include "server/vlqserver/CsvImport.h"
#include "server/vlqserver/CsvReader.h"
#include "server/vlqserver/CsvWriter.h"

namespace {

using dvk::fuzz::check;
using velquora::vlqserver::CsvReader;
using velquora::vlqserver::CsvRecord;

// A lone \r, a lone \n and a \r\n pair each end one line. In "a\r\nb\rc" the first \r is passed
// over because \n follows, then the \n and the second \r count, giving 3. Starting at 1 means
// empty text has one line.
std::size_t lineCount(std::string_view text)
{
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++lines;
    return lines;
}

std::vector<CsvRecord> readAll(std::string_view text)
{
    CsvReader reader(text);
    std::vector<CsvRecord> records;
    CsvRecord record;
    const std::size_t lines = lineCount(text);
    std::size_t lastLine = 0;
    while (reader.next(record)) {
        // Line numbers that must rise from above 0 and stay within the count also bound the loop:
        // a reader that stopped advancing would fail here instead of running on.
        check(record.line > lastLine, "each record starts on a later line", text);
        check(record.line <= lines, "a record starts on a line the text has", text);
        check(records.size() <= text.size(), "no more records than bytes", text);
        lastLine = record.line;
        records.push_back(record);
    }
    return records;
}

void checkRoundTrip(const std::vector<CsvRecord>& records, std::string_view text)
{
    std::ostringstream out;
    velquora::vlqserver::CsvWriter writer(out);
    // Points into records in the order written, so written[i] pairs with back[i] although records
    // with an error are left out.
    std::vector<const CsvRecord*> written;
    for (const auto& record : records) {
        if (!record.error.empty()) continue;
        for (const auto& field : record.fields) writer.field(field);
        writer.endRecord();
        written.push_back(&record);
    }
    writer.flush();
    const std::string again = out.str();
    const std::vector<CsvRecord> back = readAll(again);
    // Must come before the loop, which indexes written by back's size.
    check(back.size() == written.size(), "the writer's records read back as many", text);
    for (std::size_t i = 0; i < back.size(); ++i) {
        check(back[i].error.empty(), "the writer's records read back without error", again);
        // Only fields are compared; line numbers can shift once records are left out.
        check(back[i].fields == written[i]->fields, "the writer's records read back the same", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The option byte is read below, and size - 1 would wrap round at 0.
    if (size == 0) return 0;
    velquora::vlqserver::CsvOptions options;
    // Bit 0 picks the encoding and bit 1 the decimal separator: 'A' (0x41) gives Windows-1253 with
    // a point, 'B' (0x42) UTF-8 with a comma.
    options.encoding = (data[0] & 1) ? velquora::vlqserver::FileEncoding::Windows1253
                                     : velquora::vlqserver::FileEncoding::Utf8;
    options.decimalSeparator = (data[0] & 2) ? ',' : '.';
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    checkRoundTrip(readAll(text), text);
    for (const auto& problem : velquora::vlqserver::readCustomers(text, options).problems)
        check(!problem.reason.empty(), "a customer problem says what is wrong", text);
    for (const auto& problem : velquora::vlqserver::readItems(text, options).problems)
        check(!problem.reason.empty(), "an item problem says what is wrong", text);
    return 0;
}
