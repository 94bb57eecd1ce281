// The data packet reader on any bytes; what it accepts must survive the writer and come back
// the same in each of the writer's forms.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Check.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/CodePage.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace {

using dvk::clientdata::ClientDataSet;
using dvk::clientdata::packet::PacketForm;
using dvk::fuzz::check;

// How the reader is handed each form: the client turns the server's characters into ANSI.
std::string asReceived(const std::string& written, PacketForm form)
{
    // Only the Characters form is converted; the other forms reach the reader byte for byte.
    return form == PacketForm::Characters ? dvk::text::utf16ToAnsi(dvk::text::utf8ToUtf16(written)) : written;
}

// Takes both sets as non-const because comparing the values moves their current rows. The counts
// come first, since the loops below use source's counts to index back as well.
void checkSame(ClientDataSet& back, ClientDataSet& source)
{
    check(back.fieldCount() == source.fieldCount(), "round trip: field count");
    check(back.recordCount() == source.recordCount(), "round trip: row count");
    for (int c = 0; c < source.fieldCount(); ++c) {
        const auto& want = source.field(c).def();
        const auto& got = back.field(c).def();
        check(got.name == want.name && got.type == want.type && got.size == want.size &&
                  got.decimals == want.decimals,
              "round trip: field definition");
        check(got.required == want.required && got.readOnly == want.readOnly && got.hidden == want.hidden &&
                  got.displayLabel == want.displayLabel,
              "round trip: field flags");
    }
    check(back.canEdit() == source.canEdit() && back.canInsert() == source.canInsert() &&
              back.canDelete() == source.canDelete(),
          "round trip: bans");
    for (int r = 0; r < source.recordCount(); ++r) {
        // field(c).asBytes() takes no row number and reads the current row, so both sets must
        // stand on row r; cellIsNull and cellText are given the row.
        source.moveTo(r);
        back.moveTo(r);
        for (int c = 0; c < source.fieldCount(); ++c) {
            // Three views of one cell: a null and an empty value could share a text form, and
            // different bytes could be shown alike, so none of the checks replaces another.
            check(back.cellIsNull(r, c) == source.cellIsNull(r, c), "round trip: null");
            check(back.field(c).asBytes() == source.field(c).asBytes(), "round trip: value");
            check(back.cellText(r, c) == source.cellText(r, c), "round trip: text form");
        }
    }
}

}  // namespace

// Loads the bytes, reads every cell, then writes and reloads the table once per form. Only
// dvk::Error is caught; an exception of another type leaves the function and ends the run as a
// crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ClientDataSet table("T");
    try {
        dvk::clientdata::packet::loadFromPacket(table, bytes);
    } catch (const dvk::Error& e) {
        check(e.kind() == dvk::ErrorKind::Packet || e.kind() == dvk::ErrorKind::Platform,
              "a packet's failure is a packet error");
        check(!table.active(), "a packet that fails leaves the table closed");
        check(*e.what() != '\0', "a packet's failure says what failed");
        return 0;
    }
    // A load can end without an error and still leave the table closed; there is nothing to write
    // then.
    if (!table.active()) return 0;
    // The texts are thrown away: the point is that each accepted cell can be shown without a crash
    // or an exception.
    for (int r = 0; r < table.recordCount(); ++r)
        for (int c = 0; c < table.fieldCount(); ++c) (void)table.cellText(r, c);

    for (PacketForm form : {PacketForm::Ansi, PacketForm::Utf8, PacketForm::Characters}) {
        std::string written;
        try {
            written = dvk::clientdata::packet::writePacket(table, form);
        } catch (const dvk::Error& e) {
            // A value no packet can carry; the reader should not have let it in, but the
            // writer saying so is the sound half.
            check(e.kind() == dvk::ErrorKind::Packet, "the writer refuses with a packet error");
            // Gives up this form only; the remaining forms are still tried on the same table.
            continue;
        }
        // A new set for each form, so nothing from the previous round trip can hide a loss in this
        // one.
        ClientDataSet back("B");
        try {
            dvk::clientdata::packet::loadFromPacket(back, asReceived(written, form));
        } catch (const dvk::Error& e) {
            // The writer has accepted the table by now, so a refusal here is a failure whatever
            // its kind, unlike one of the fuzzer's own bytes above.
            dvk::fuzz::fail(std::string("round trip: the reader refuses the writer's packet: ") + e.what());
        }
        checkSame(back, table);
    }
    return 0;
}
