// Compares our text forms with tables printed by the Free Pascal reference program
// (scripts/oracle/). Where the two differ by design, the row is a known exception below.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "support/TestData.h"
#include "text/ValueText.h"

namespace dvk::text {
namespace {

using Row = std::vector<std::string>;

std::vector<Row> readTable(const std::string& name)
{
    std::ifstream in(testsupport::testData("text").append(name), std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<Row> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Row row;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            row.push_back(line.substr(start, tab - start));
        }
        row.push_back(line.substr(start));
        rows.push_back(std::move(row));
    }
    return rows;
}

double fromBits(const std::string& hex)
{
    return std::bit_cast<double>(std::stoull(hex, nullptr, 16));
}

FormatSettings withSeparator(char sep)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.decimalSeparator = sep;
    return fs;
}

// Known exception 1: the reference keeps values in [1E-5, 1E-4) in fixed notation
// ("0,000015"); our general format goes scientific once the exponent, counted with the
// point before the first digit, is below -3 ("1,5E-5"). Both must name the same number.
bool isSmallScientificException(const std::string& ours, const std::string& theirs, const FormatSettings& fs)
{
    if (ours.size() < 3 || ours.compare(ours.size() - 3, 3, "E-5") != 0) return false;
    const auto a = parseFloat(ours, fs);
    const auto b = parseFloat(theirs, fs);
    return a && b && *a == *b;
}

// Known exception 2: the reference rounds twice (to its shortest round-trip digits, then
// to 15), so an exact expansion of ...d49x at the 16th digit comes out rounded up. We round
// the exact value once. The row qualifies only when the exact digits show that case.
bool isDoubleRoundingException(double value)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 30);
    std::string digits;
    for (const char* p = buf; p != r.ptr && *p != 'e'; ++p) {
        if (*p != '.') digits.push_back(*p);
    }
    return digits.compare(15, 2, "49") == 0;
}

TEST(Oracle, FloatTextsMatchTheReference)
{
    const auto rows = readTable("floats.tsv");
    ASSERT_GT(rows.size(), 2000u);
    const FormatSettings dot = withSeparator('.');
    const FormatSettings comma = withSeparator(',');
    int smallScientific = 0;
    int doubleRounding = 0;
    for (const Row& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const double value = fromBits(row[0]);
        SCOPED_TRACE(row[0] + " " + row[1]);
        // Known exception 3: not-a-number and the infinities, which no field can take
        // from the user's text; ours are NAN, INF and -INF.
        if (!std::isfinite(value)) continue;
        for (const auto& [fs, theirs] : {std::pair{&dot, &row[1]}, std::pair{&comma, &row[2]}}) {
            const std::string ours = formatFloat(value, *fs);
            if (ours == *theirs) continue;
            if (isSmallScientificException(ours, *theirs, *fs)) {
                ++smallScientific;
                continue;
            }
            if (isDoubleRoundingException(value)) {
                ++doubleRounding;
                continue;
            }
            ADD_FAILURE() << "ours " << ours << ", reference " << *theirs;
        }
    }
    // The table is built to cross that switch point; an empty count means it no longer does.
    EXPECT_GT(smallScientific, 0);
    std::printf("reference disagreements: %d below 1E-4, %d rounded twice\n", smallScientific,
                doubleRounding);
}

TEST(Oracle, DateTimeTextsMatchTheReference)
{
    // The same settings as the reference program's three columns of tags.
    FormatSettings dmy = FormatSettings::invariant();
    dmy.dateSeparator = '/';
    dmy.shortDateFormat = "d/m/yyyy";
    dmy.longTimeFormat = "h:nn:ss";
    FormatSettings dmy2 = dmy;
    dmy2.dateSeparator = '.';
    dmy2.shortDateFormat = "dd/mm/yy";
    dmy2.longTimeFormat = "hh:nn:ss.zzz";
    FormatSettings ymd = dmy;
    ymd.dateSeparator = '-';
    ymd.shortDateFormat = "yyyy/mm/dd";
    ymd.longTimeFormat = "h:nn:ss AMPM";
    ymd.timeAmString = "\xF0\xEC";
    ymd.timePmString = "\xEC\xEC";
    const std::pair<std::string, const FormatSettings*> settings[] = {
        {"dmy", &dmy}, {"dmy2", &dmy2}, {"ymd-ampm", &ymd}};

    const auto rows = readTable("dates.tsv");
    ASSERT_GT(rows.size(), 600u);
    for (const Row& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE(row[0] + " " + row[1]);
        const FormatSettings* fs = nullptr;
        for (const auto& [tag, s] : settings) {
            if (tag == row[0]) fs = s;
        }
        ASSERT_NE(fs, nullptr);
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
        ASSERT_EQ(std::sscanf(row[1].c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms), 7);
        const auto value = DateTime::fromParts(y, mo, d, h, mi, s, ms);
        ASSERT_TRUE(value.has_value());
        // Known exception 5: the reference leaves the time out when only milliseconds are
        // past midnight; such a time is not midnight, so we show it.
        if (value->msecs > 0 && value->msecs < 1000) {
            const std::string ours = formatDateTime(*value, *fs);
            EXPECT_EQ(ours.substr(0, row[2].size() + 1), row[2] + " ");
            EXPECT_GT(ours.size(), row[2].size() + 1);
            continue;
        }
        EXPECT_EQ(formatDateTime(*value, *fs), row[2]);
        // what we write, we read back to the same text
        const auto back = parseDateTime(row[2], *fs, *value);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(formatDateTime(*back, *fs), row[2]);
    }
}

TEST(Oracle, FloatParsingMatchesTheReference)
{
    // Known exception 4: the reference accepts texts outside the grammar (a separator with
    // no digit, an exponent with no mantissa or no digits, the words inf and nan); we
    // refuse them, as the grammar does not produce them.
    const std::set<std::string> outsideGrammar = {".", ",", "e5", "1e+", "inf", "nan"};
    const auto rows = readTable("parse.tsv");
    ASSERT_GT(rows.size(), 50u);
    for (const Row& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        SCOPED_TRACE("'" + row[1] + "' with " + row[0]);
        const auto ours = parseFloat(row[1], withSeparator(row[0][0]));
        if (outsideGrammar.count(row[1]) && row[2] != "invalid") {
            EXPECT_EQ(ours, std::nullopt);
            continue;
        }
        if (row[2] == "invalid") {
            EXPECT_EQ(ours, std::nullopt);
        } else {
            ASSERT_TRUE(ours.has_value());
            EXPECT_EQ(std::bit_cast<uint64_t>(*ours), std::bit_cast<uint64_t>(fromBits(row[2])));
        }
    }
}

}  // namespace
}  // namespace dvk::text
