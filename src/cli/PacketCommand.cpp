// vlq packet: loads a data packet from a file or standard input, as the client's tables load
// one, and prints its fields and rows.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "cli/CommonOptions.h"
#include "cli/RowOutput.h"
#include "cli/RowText.h"
#include "cli/Subcommand.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Error.h"

namespace dvk::cli {
namespace {

std::string help()
{
    return std::string(
               "Usage: vlq packet FILE|- [--format FORMAT] [--null TEXT] [--no-header]\n"
               "                  [--encoding ansi|utf8]\n"
               "\n"
               "Loads a data packet (FILE, or standard input for -) the way the client loads a\n"
               "reply into a table, and prints its fields (name, type, size) and then its rows in\n"
               "aligned columns (table, the default), or only its rows in another format. A packet\n"
               "without an encoding declaration is read as Windows-1253.\n"
               "\n"
               "Options:\n") +
           std::string(kRowFormatsHelp) + std::string(kEncodingHelp) +
           "\n"
           "A packet that cannot be read prints the reader's message on standard error (exit 1).\n"
           "\n"
           "Examples:\n"
           "  vlq packet reply.xml\n"
           "  vlq query -u demo 'SELECT ID, CODE FROM CUSTOMER' | vlq packet - --format csv\n"
           "  vlq packet reply.xml --format json\n";
}

// A packet's bytes, read into memory that is not cleared first: packets run to megabytes.
class PacketBytes {
public:
    // Points into this object's buffer, so the view lasts only as long as the PacketBytes it came
    // from; run keeps both in the same scope.
    std::string_view view() const { return {data_.get(), size_}; }

    // In large blocks, not a character at a time. A file says its size, so its bytes land in
    // one buffer; a pipe's come a block at a time.
    static PacketBytes readAll(std::istream& in)
    {
        constexpr std::size_t kBlock = std::size_t{1} << 20;
        std::size_t expected = kBlock;
        if (in.seekg(0, std::ios::end)) {
            // The extra byte lets a file end in one read: 500 bytes give expected 501, the read
            // returns 500 and meets the end. With exactly 500, a second round would enlarge the
            // buffer and copy everything just to find nothing. A size of 0 or a failed tellg (-1)
            // keeps the one-block guess.
            if (const std::streamoff end = in.tellg(); end > 0) expected = static_cast<std::size_t>(end) + 1;
            in.seekg(0, std::ios::beg);
        }
        // Seeking on a pipe fails and sets failbit; left set, the loop below would not run and the
        // pipe would look empty.
        in.clear();
        PacketBytes bytes;
        while (in) {
            // Until the expected size is reached, ask for what remains of it, then for a block at
            // a time. A pipe of 2.5 MiB comes as 1, 1 and 0.5 MiB, and the short last read ends
            // the loop.
            const std::size_t want = bytes.size_ < expected ? expected - bytes.size_ : kBlock;
            bytes.reserve(bytes.size_ + want);
            in.read(bytes.data_.get() + bytes.size_, static_cast<std::streamsize>(want));
            // gcount also counts the short last read, which sets failbit although its bytes are
            // good.
            bytes.size_ += static_cast<std::size_t>(in.gcount());
        }
        // End of input leaves eofbit and failbit set on the normal way out, so only badbit means a
        // read error.
        if (in.bad()) throw Error(ErrorKind::Io, "cannot read the packet");
        return bytes;
    }

private:
    void reserve(std::size_t capacity)
    {
        if (capacity <= capacity_) return;
        // At least doubling keeps the copying in proportion to the input: a pipe that needs 3 MiB
        // after 2 gets 4 and does not move again for the next block.
        capacity = std::max(capacity, capacity_ * 2);
        auto larger = std::make_unique_for_overwrite<char[]>(capacity);
        // On the first call data_ is null, which memcpy does not allow even for a length of zero.
        if (size_ > 0) std::memcpy(larger.get(), data_.get(), size_);
        data_ = std::move(larger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Takes exactly one operand and raises a usage error otherwise, before anything is opened or read.
PacketBytes readPacket(const ParsedArgs& args, Context& ctx)
{
    const auto& operands = args.operands();
    if (operands.empty()) throwUsage("say which packet: a FILE, or - for standard input");
    if (operands.size() > 1) throwUsage("unexpected argument '" + operands[1] + "'");
    const std::string& path = operands.front();
    if (path == "-") return PacketBytes::readAll(ctx.in);
    // Binary, so the bytes reach the loader unchanged and the size found by seeking is the number
    // of bytes read.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(ErrorKind::Io, "cannot read '" + path + "'");
    return PacketBytes::readAll(in);
}

// The fields as a small table of their own, laid out like the rows.
std::string fieldsAsTable(const clientdata::ClientDataSet& table)
{
    // A second data set in memory lets rowsAsTable do the aligning. Its columns are added before
    // open(), and each record is filled between append() and post().
    clientdata::ClientDataSet fields("fields");
    for (const auto& [name, type] :
         {std::pair{"FIELD", clientdata::FieldType::String}, std::pair{"TYPE", clientdata::FieldType::String},
          std::pair{"SIZE", clientdata::FieldType::Int32}}) {
        clientdata::FieldDef column;
        column.name = name;
        column.type = type;
        fields.addField(column);
    }
    fields.open();
    for (int f = 0; f < table.fieldCount(); ++f) {
        const clientdata::FieldDef& def = table.field(f).def();
        fields.append();
        fields.field(0).setString(def.name);
        fields.field(1).setString(clientdata::packet::packetTypeName(def.type));
        // A field whose size is 0 leaves SIZE unset instead of storing a 0.
        if (def.size > 0) fields.field(2).setInteger(def.size);
        fields.post();
    }
    return rowsAsTable(fields);
}

// The options are read before the packet, so a mistake in them is reported without consuming
// standard input. Loading comes before any output, so a packet the loader rejects with an
// exception prints nothing on standard output.
int run(const ParsedArgs& args, Context& ctx)
{
    const RowOutput output = readRowOutput(args, RowFormat::Table);
    const OutputEncoding encoding = readOutputEncoding(args);
    const PacketBytes packet = readPacket(args, ctx);
    const std::string_view bytes = packet.view();
    clientdata::ClientDataSet table("packet");
    clientdata::packet::loadFromPacket(table, bytes);
    // Tested before active(), so an empty packet that loads is passed on without a message.
    // --encoding has no effect here.
    if (output.format == RowFormat::Packet) {
        ctx.out << bytes;  // checked by loading it, then passed on as it came
        return ExitOk;
    }
    // The note goes to standard error, so a program reading the output gets no bytes, and the exit
    // code is still success.
    if (!table.active()) {
        ctx.err << "vlq packet: the packet is empty: no table\n";
        return ExitOk;
    }
    // Both tables end in a line break, so the one added here leaves a blank line between them.
    if (output.format == RowFormat::Table)
        writeAnsiText(ctx.out, fieldsAsTable(table) + "\n" + rowsAsTable(table), encoding);
    else
        writeRows(ctx.out, table, output, encoding);
    return ExitOk;
}

}  // namespace

Subcommand packetSubcommand()
{
    return {
        .name = "packet",
        .summary = "print the fields and rows of a data packet file",
        .help = help(),
        .options = optionList(kRowOutputOptions, kEncodingOption),
        .run = run,
    };
}

}  // namespace dvk::cli
