// The row-by-row packet builder against the table writer: for the same fields and values
// both must write the same bytes, in every form, whatever the text holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/TableFixture.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketBuilder.h"
#include "text/Utf.h"

namespace dvk::clientdata {
namespace {

using packet::PacketBuilder;
using packet::PacketForm;
using testing::fieldDef;
using testing::messageOf;

// A value as the builder takes it: an integer, a double, or UTF-8 text; nullopt is null.
using Value = std::optional<std::variant<int64_t, double, std::string>>;

const std::vector<FieldDef> kFields = {fieldDef("ID", FieldType::Int32), fieldDef("PRICE", FieldType::Double),
                                       fieldDef("CODE", FieldType::String, 6),
                                       fieldDef("Επωνυμία", FieldType::String, 40),
                                       fieldDef("NOTES", FieldType::Memo)};

// The table's way: fields set one by one, text made ANSI first.
std::string throughTable(const std::vector<std::vector<Value>>& rows, PacketForm form)
{
    ClientDataSet table("T");
    for (FieldDef def : kFields) {
        def.name = text::utf8ToAnsi(def.name);
        table.addField(def);
    }
    table.open();
    for (const auto& row : rows) {
        table.append();
        for (size_t c = 0; c < row.size(); ++c) {
            if (!row[c]) continue;
            Field& field = table.field(static_cast<int>(c));
            if (const auto* i = std::get_if<int64_t>(&*row[c]))
                field.setInteger(*i);
            else if (const auto* d = std::get_if<double>(&*row[c]))
                field.setFloat(*d);
            else
                field.setString(text::utf8ToAnsi(std::get<std::string>(*row[c])));
        }
        table.post();
    }
    return packet::writePacket(table, form);
}

std::string throughBuilder(const std::vector<std::vector<Value>>& rows, PacketForm form)
{
    std::vector<FieldDef> fields = kFields;
    for (FieldDef& def : fields) def.name = text::utf8ToAnsi(def.name);
    PacketBuilder builder(fields, form);
    for (const auto& row : rows) {
        builder.beginRow();
        for (size_t c = 0; c < row.size(); ++c) {
            if (!row[c]) continue;
            const int column = static_cast<int>(c);
            if (const auto* i = std::get_if<int64_t>(&*row[c]))
                builder.integer(column, *i);
            else if (const auto* d = std::get_if<double>(&*row[c]))
                builder.real(column, *d);
            else
                builder.utf8Text(column, std::get<std::string>(*row[c]));
        }
        builder.endRow();
    }
    return builder.finish();
}

TEST(PacketBuilder, WritesWhatTheTableWriterWrites)
{
    using S = std::string;
    const std::vector<std::vector<Value>> rows = {
        {int64_t{1}, 2.5, S("C1"), S("Αλφα Βήτα"), S("plain")},
        {int64_t{-2147483647}, int64_t{3}, S("<&>\"'"), S("tab\there\r\n"), S(1, '\0') + "after NUL"},
        {std::nullopt, 0.1, S(""), std::nullopt, S("ß€ Ω, \xEF\xA3\xB9 (a private byte)")},
        // Cut to the field's six characters, by characters, not bytes.
        {int64_t{7}, 1e300, S("ΑΒΓΔΕΖΗΘ"), S("emoji \xF0\x9F\x98\x80 end"), S("bad \xFF\xC3 utf8")},
        {int64_t{8}, -0.0, S("abcdefgh"), S("over\xE0\x80\xAFlong \xED\xA0\x80 surrogate"), S("\xE2\x82")},
        {},
    };
    for (PacketForm form : {PacketForm::Characters, PacketForm::Utf8, PacketForm::Ansi}) {
        SCOPED_TRACE(static_cast<int>(form));
        EXPECT_EQ(throughBuilder(rows, form), throughTable(rows, form));
    }
    EXPECT_EQ(throughBuilder({}, PacketForm::Characters), throughTable({}, PacketForm::Characters));
}

// Text is taken sixteen bytes at a time while it is plain ASCII and Greek letters the code page
// has: every ASCII and two-byte character, at every place in such a block, is written as the
// table writer writes it.
TEST(PacketBuilder, EveryTwoByteCharacterAmongGreekTextAsTheTableWriter)
{
    const std::string greek = "Αθηνών Εμπορική Ο.Ε. και Σία ";
    std::vector<std::vector<Value>> rows;
    for (char32_t cp = 1; cp < 0x800; ++cp) {
        const std::string one = text::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(cp)));
        const std::size_t at = cp % 17;
        const std::string value = std::string(at, 'x') + one + greek + one + greek;
        rows.push_back({int64_t{cp}, std::nullopt, std::nullopt, std::nullopt, value});
    }
    // Around the forty characters of the name field: cut by characters counted in blocks.
    std::string letters;
    for (int n = 0; n < 44; ++n) letters += n % 5 == 4 ? "z" : "ω";
    for (std::size_t cut = 0; cut <= 8; ++cut)
        rows.push_back({int64_t{0}, std::nullopt, std::nullopt, letters.substr(0, letters.size() - cut)});
    for (PacketForm form : {PacketForm::Characters, PacketForm::Utf8}) {
        SCOPED_TRACE(static_cast<int>(form));
        EXPECT_EQ(throughBuilder(rows, form), throughTable(rows, form));
    }
}

// Where the processor can, a whole text is checked 64 bytes at a time and goes out as it
// stands: any character, fault or cut at any place in a block, and a text ending right after
// it or on a block's end, is written as the table writer writes it.
TEST(PacketBuilder, EveryCharacterAtEveryPlaceInABlockAsTheTableWriter)
{
    using namespace std::string_literals;
    std::vector<std::string> odd;
    for (char16_t unit = 1; unit < 0x800; ++unit) odd.push_back(text::utf16ToUtf8(std::u16string(1, unit)));
    for (const std::string& other :
         {"\xE2\x82\xAC"s, "\xF0\x9F\x98\x80"s, "\x80"s, "\xBF\xBF"s, "\xCE"s, "\xCF"s, "\xCEz"s,
          "\xCF\xCE\xB1"s, "\xC2\xC2\x80"s, "\xC0\xAE"s, "\xE2\x82"s, "\xFF"s, "\0"s, "&amp;"s})
        odd.push_back(other);
    // Greek letters of both lead bytes and ASCII, exactly `bytes` long.
    auto fill = [](std::size_t bytes) {
        std::string text(bytes % 2, 'z');
        for (std::size_t k = 0; k < bytes / 2; ++k)
            text +=
                text::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(0x0391 + (k * 17 + bytes) % 0x3E)));
        return text;
    };
    std::vector<std::vector<Value>> rows;
    for (const std::string& character : odd) {
        for (std::size_t at : {0u, 1u, 2u, 31u, 62u, 63u, 64u, 65u, 126u, 127u}) {
            const std::string before = fill(at) + character;
            for (const std::string& value :
                 {before, before + fill(128 - before.size() % 64), before + fill(1)})
                rows.push_back({int64_t{0}, std::nullopt, std::nullopt, std::nullopt, value});
        }
    }
    for (PacketForm form : {PacketForm::Characters, PacketForm::Utf8}) {
        SCOPED_TRACE(static_cast<int>(form));
        EXPECT_EQ(throughBuilder(rows, form), throughTable(rows, form));
    }
}

TEST(PacketBuilder, RefusesWhatTheTableWriterRefuses)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Value>> rows = {{int64_t{1}, 1.0}, {int64_t{2}, nan}};
    const std::string expected = messageOf([&] { throughTable(rows, PacketForm::Characters); });
    ASSERT_NE(expected, "");
    EXPECT_EQ(messageOf([&] { throughBuilder(rows, PacketForm::Characters); }), expected);

    std::vector<FieldDef> clash = {fieldDef("A B", FieldType::Int32), fieldDef("A_B", FieldType::Int32)};
    EXPECT_NE(messageOf([&] { PacketBuilder builder(clash, PacketForm::Characters); }), "");
}

}  // namespace
}  // namespace dvk::clientdata
