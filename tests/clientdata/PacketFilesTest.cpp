// The packets in tests/data/packets, several written by other programs: each loads with the
// values stated here, or fails with a message that says why.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "clientdata/packet/DataPacket.h"
#include "support/TestData.h"
#include "text/Utf.h"

namespace dvk::clientdata {
namespace {

// Opened in binary so that line ends and 8-bit characters reach the reader as they stand in the
// file.
std::string readPacket(const std::string& name)
{
    std::ifstream in(testsupport::testData("packets").append(name), std::ios::binary);
    // A missing file has to be reported here, since the empty string returned for it would count
    // as an empty packet, which loads without an error.
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One sampled cell. Both numbers count from 0, and the text is the display form, such as "True" or
// "7/9/1822 12:00:00", not the form in the packet.
struct Cell {
    int row;
    int field;
    std::string utf8;  // cellText in UTF-8
};

TEST(PacketFiles, LoadWithTheirValuesOrFailSayingWhy)
{
    // A packet that fails needs only its file name and message, as the test leaves the row before
    // it looks at the other members. For one that loads, fields lists all columns in order, while
    // cells may be a sample.
    struct Row {
        const char* file;
        std::string error;  // "" when the packet loads
        std::vector<std::string> fields;
        int rows;
        std::vector<Cell> cells;
    };
    // The cells picked are those where reading could go wrong: line breaks, quotes and ampersands,
    // Greek text, a number, a date, a boolean and empty text.
    const Row rows[] = {
        {"fish.xml",
         "",
         {"Species No", "Category", "Common_Name", "Length (cm)", "Notes", "Graphic"},
         3,
         {{0, 0, "90020"},
          {0, 4, "Also known as the big spotted triggerfish.\r\nInhabits outer reef areas."},
          {1, 4, "Called \"emperor\" & 'red'."},
          {2, 3, "229"},
          {2, 5, ""}}},
        {"series-8bit.xml",
         "",
         {"CODEID", "CODE", "DESCR"},
         3,
         {{0, 2, "Τιμολόγιο - Δελτίο Αποστολής"},
          {1, 2, "Απόδειξη Λιανικής & Παροχής"},
          {2, 2, "Πιστωτικό Αα"}}},
        {"customers-utf8.xml",
         "",
         {"ID", "Κωδικός", "Επωνυμία"},
         2,
         {{0, 2, "Άλφα & Σία Ο.Ε."}, {1, 2, "Βήτα Ε.Π.Ε. ? €"}}},
        {"changelog.xml",
         "",
         {"Name", "Capital", "Area", "Founded"},
         4,
         {{0, 2, "2777816"}, {1, 0, "Bolivia"}, {2, 3, "7/9/1822 12:00:00"}, {3, 1, "Santiago de Chile"}}},
        {"fpc-plain.xml",
         "",
         {"ID", "CODE", "PRICE", "ACTIVE", "NOTE"},
         2,
         {{0, 1, "A&B <1>"}, {0, 2, "12.5"}, {0, 3, "True"}, {0, 4, "line 1\r\nline 2"}, {1, 1, ""}}},
        {"fpc-dates.xml",
         "Invalid data packet: row 1, column 'DAY': '29-2-24 13:45:30' is not a valid dateTime value",
         {},
         0,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        ClientDataSet t("T");
        // Compares the whole message, and "" stands for a load that throws nothing. A mismatch
        // ends the test, because the checks below would describe the wrong table.
        ASSERT_EQ(testing::messageOf([&] { packet::loadFromPacket(t, readPacket(row.file)); }), row.error);
        if (!row.error.empty()) {
            EXPECT_FALSE(t.active());
            continue;
        }
        // The names below are looked up by the table's field number, so a differing count must
        // stop the test first.
        ASSERT_EQ(t.fieldCount(), static_cast<int>(row.fields.size()));
        for (int f = 0; f < t.fieldCount(); ++f) {
            EXPECT_EQ(text::ansiToUtf8(t.field(f).name()), row.fields[static_cast<size_t>(f)]);
        }
        EXPECT_EQ(t.recordCount(), row.rows);
        for (const Cell& cell : row.cells) {
            SCOPED_TRACE("row " + std::to_string(cell.row) + ", field " + std::to_string(cell.field));
            // cellText takes the row directly, so the current record doesn't matter and no moveTo
            // is needed.
            EXPECT_EQ(text::ansiToUtf8(t.cellText(cell.row, cell.field)), cell.utf8);
        }
    }
}

}  // namespace
}  // namespace dvk::clientdata
