// The table of packet cases (tests/data/packets/cases.json): each packet goes through the
// reader and the table it gives is compared field by field and value by value.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "clientdata/ClientDataSet.h"
#include "clientdata/FieldTraits.h"
#include "clientdata/packet/DataPacket.h"
#include "support/TestData.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace dvk::clientdata {
namespace {

using nlohmann::json;

// Cases whose expected table our flat reader deliberately does not build: it rejects them
// with a message naming the reason, which the case table allows.
const std::set<std::string> kRejectedOnPurpose = {"B4-nested"};

// A missing file is reported twice. The failed expectation names it without stopping, then
// json::parse throws on the unreadable stream, so the calling test ends there and never runs over
// an empty table of cases.
json loadCases()
{
    std::ifstream in(testsupport::testData("packets/cases.json"));
    EXPECT_TRUE(in.good()) << "cannot open cases.json";
    return json::parse(in);
}

// Gives two lowercase digits a byte with no separators, so the bytes 0A FF become "0aff". The
// comparison is by text, so the "hex" values in the case table have to be lowercase too.
std::string hexOf(const std::string& bytes)
{
    std::string hex;
    // Two digits and the terminating zero that snprintf writes.
    char two[3];
    for (char c : bytes) {
        // Without the cast, a platform with signed char would widen byte E1 to ffffffe1, and the
        // three-byte buffer would cut that to "ff".
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
        hex += two;
    }
    return hex;
}

// "yyyy-mm-dd", "hh:mm:ss.zzz" or "yyyy-mm-ddThh:mm:ss.zzz".
text::DateTime isoDateTime(const std::string& iso)
{
    // Parts that sscanf doesn't reach keep these values, so a plain "yyyy-mm-dd" becomes midnight
    // of that day.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0, ms = 0;
    // Length and colon together pick out a time alone: "13:45:30.250" has 12 characters and a
    // colon at index 2, where a date has a digit of its year.
    if (iso.size() == 12 && iso[2] == ':') {
        std::sscanf(iso.c_str(), "%d:%d:%d.%d", &h, &mi, &s, &ms);
        // Milliseconds since midnight beside a zero first member: 13:45:30.250 gives ((13 * 60 +
        // 45) * 60 + 30) * 1000 + 250 = 49530250.
        return {0, ((h * 60 + mi) * 60 + s) * 1000 + ms};
    }
    std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &ms);
    auto value = text::DateTime::fromParts(y, mo, d, h, mi, s, ms);
    // Parts that form no date are reported here, and the default value then lets the caller's
    // comparison go on instead of reading an empty optional.
    EXPECT_TRUE(value.has_value()) << iso;
    return value.value_or(text::DateTime{});
}

// A case must state name and type. Width, chars, decimals and attr are compared only when the case
// gives them, so leaving one out means "not checked".
void expectField(const Field& field, const json& want)
{
    SCOPED_TRACE("field " + want.at("name").get<std::string>());
    const FieldDef& def = field.def();
    EXPECT_EQ(text::ansiToUtf8(def.name), want.at("name").get<std::string>());
    EXPECT_EQ(packet::packetTypeName(def.type), want.at("type").get<std::string>());
    if (want.contains("attr")) {
        EXPECT_EQ(packet::attributeName(def.name), want["attr"].get<std::string>());
    }
    if (want.contains("width")) {
        // The case table counts width in bytes, while the size of a WideString counts two-byte
        // units: size 10 is width 20. The "chars" entry is compared with the size itself.
        int width = def.type == FieldType::WideString ? def.size * 2 : def.size;
        EXPECT_EQ(width, want["width"].get<int>());
    }
    if (want.contains("chars")) {
        EXPECT_EQ(def.size, want["chars"].get<int>());
    }
    if (want.contains("decimals")) {
        EXPECT_EQ(def.decimals, want["decimals"].get<int>());
    }
    // Unlike the entries above, a flag that the case leaves out is expected to be false, so a flag
    // set by mistake fails the case.
    EXPECT_EQ(def.required, want.value("required", false));
    EXPECT_EQ(def.readOnly, want.value("readonly", false));
    EXPECT_EQ(def.hidden, want.value("hidden", false));
}

// Reads the record the table stands on, so the caller has to call moveTo first. The getter follows
// from the field's class, and the JSON value has to be of the kind that getter is compared with.
void expectValue(const Field& field, const json& want)
{
    SCOPED_TRACE("value of " + text::ansiToUtf8(field.name()) + ", expected " + want.dump());
    if (want.is_null()) {
        EXPECT_TRUE(field.isNull());
        return;
    }
    // Leaves only this function. The caller goes on with the next field, and no getter is compared
    // on a null value.
    ASSERT_FALSE(field.isNull());
    switch (fieldClass(field.type())) {
        case FieldClass::SignedInt:
        case FieldClass::UnsignedInt:
            // Such values are compared as text, so no digit is lost on the way through a JSON
            // number.
            if (want.is_string()) {  // 64-bit values, exact
                EXPECT_EQ(field.asString(), want.get<std::string>());
            } else {
                EXPECT_EQ(field.asInteger(), want.get<int64_t>());
            }
            break;
        // Allows a difference of a few units in the last place, since the expected number went
        // through decimal text. Decimals below are compared as text, digit by digit.
        case FieldClass::Float: EXPECT_DOUBLE_EQ(field.asFloat(), want.get<double>()); break;
        case FieldClass::Decimal: EXPECT_EQ(field.asString(), want.get<std::string>()); break;
        case FieldClass::Boolean: EXPECT_EQ(field.asBoolean(), want.get<bool>()); break;
        case FieldClass::DateTime: EXPECT_EQ(field.asDateTime(), isoDateTime(want.get<std::string>())); break;
        case FieldClass::Binary: EXPECT_EQ(hexOf(field.asBytes()), want.at("hex").get<std::string>()); break;
        case FieldClass::Text:
        // Fields hold ANSI text and the JSON holds UTF-8, so the field's text is converted before
        // the comparison.
        case FieldClass::Memo: EXPECT_EQ(text::ansiToUtf8(field.asString()), want.get<std::string>()); break;
    }
}

TEST(PacketCases, EveryCaseGivesItsExpectedTableOrError)
{
    const json cases = loadCases();
    // The "cp1253" packets and the expected texts hold only under this code page, so another one
    // stops the test before the first case.
    ASSERT_EQ(cases.at("ansi_codepage").get<int>(), 1253);
    for (const json& c : cases.at("cases")) {
        const std::string id = c.at("id").get<std::string>();
        SCOPED_TRACE(id + ": " + c.at("what").get<std::string>());
        const std::string text = c.at("packet").get<std::string>();
        // The JSON stores each packet as UTF-8. A case marked "cp1253" is turned into single bytes
        // first; the others reach the reader as the UTF-8 bytes they are.
        const std::string bytes =
            c.at("bytes").get<std::string>() == "cp1253" ? text::utf8ToAnsi(text) : text;
        const json& expect = c.at("expect");

        ClientDataSet table("T");
        // A case lands here if it expects an error itself or if its id is on the list above; the
        // second kind must also give the stated reason.
        if (expect.value("error", false) || kRejectedOnPurpose.count(id) != 0) {
            try {
                packet::loadFromPacket(table, bytes);
                ADD_FAILURE() << "loaded a table instead of failing";
            } catch (const Error& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Packet);
                // rfind with position 0 tries only the start of the text, so the result is 0
                // exactly when the message begins with this prefix.
                EXPECT_EQ(std::string(e.what()).rfind("Invalid data packet", 0), 0u) << e.what();
                if (kRejectedOnPurpose.count(id) != 0) {
                    EXPECT_NE(std::string(e.what()).find("nested"), std::string::npos) << e.what();
                }
            }
            // After a refused packet the table is closed and has no columns left from a partly
            // read METADATA.
            EXPECT_FALSE(table.active());
            EXPECT_EQ(table.fieldCount(), 0);
            continue;
        }

        ASSERT_NO_THROW(packet::loadFromPacket(table, bytes));
        ASSERT_TRUE(table.active());
        const json& fields = expect.at("fields");
        // Has to stop the test on a mismatch, because the loops below use the table's field
        // numbers as indexes into the JSON array.
        ASSERT_EQ(table.fieldCount(), static_cast<int>(fields.size()));
        for (int f = 0; f < table.fieldCount(); ++f) {
            expectField(table.field(f), fields[static_cast<size_t>(f)]);
        }
        const json& rows = expect.at("rows");
        ASSERT_EQ(table.recordCount(), static_cast<int>(rows.size()));
        // Record numbers count from 0: a fresh load stands on the first record, and a table
        // without rows reports -1.
        EXPECT_EQ(table.recNo(), rows.empty() ? -1 : 0);
        for (int r = 0; r < table.recordCount(); ++r) {
            SCOPED_TRACE("row " + std::to_string(r + 1));
            table.moveTo(r);
            const json& row = rows[static_cast<size_t>(r)];
            for (int f = 0; f < table.fieldCount(); ++f) {
                const std::string name = fields[static_cast<size_t>(f)].at("name").get<std::string>();
                // A row lists only the columns that have a value. A missing name becomes a null
                // json, which expectValue takes as "must be null".
                expectValue(table.field(f), row.contains(name) ? row[name] : json());
            }
        }
    }
}

}  // namespace
}  // namespace dvk::clientdata
