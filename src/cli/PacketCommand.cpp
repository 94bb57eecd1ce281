// vlq packet: loads a data packet from a file or standard input, as the client's tables load
// one, and prints its fields and rows.
#include <fstream>
#include <istream>
#include <string>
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

// In large blocks, not a character at a time: packets run to megabytes. A file says its size,
// so its bytes land in one buffer; a pipe's come a block at a time.
std::string readAll(std::istream& in)
{
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::size_t expected = kBlock;
    if (in.seekg(0, std::ios::end)) {
        if (const std::streamoff end = in.tellg(); end > 0) expected = static_cast<std::size_t>(end) + 1;
        in.seekg(0, std::ios::beg);
    }
    in.clear();
    std::string bytes;
    std::size_t filled = 0;
    while (in) {
        const std::size_t want = filled < expected ? expected - filled : kBlock;
        bytes.resize(filled + want);
        in.read(bytes.data() + filled, static_cast<std::streamsize>(want));
        filled += static_cast<std::size_t>(in.gcount());
    }
    if (in.bad()) throw Error(ErrorKind::Io, "cannot read the packet");
    bytes.resize(filled);
    return bytes;
}

std::string readPacket(const ParsedArgs& args, Context& ctx)
{
    const auto& operands = args.operands();
    if (operands.empty()) throwUsage("say which packet: a FILE, or - for standard input");
    if (operands.size() > 1) throwUsage("unexpected argument '" + operands[1] + "'");
    const std::string& path = operands.front();
    if (path == "-") return readAll(ctx.in);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(ErrorKind::Io, "cannot read '" + path + "'");
    return readAll(in);
}

// The fields as a small table of their own, laid out like the rows.
std::string fieldsAsTable(const clientdata::ClientDataSet& table)
{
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
        if (def.size > 0) fields.field(2).setInteger(def.size);
        fields.post();
    }
    return rowsAsTable(fields);
}

int run(const ParsedArgs& args, Context& ctx)
{
    const RowOutput output = readRowOutput(args, RowFormat::Table);
    const OutputEncoding encoding = readOutputEncoding(args);
    const std::string bytes = readPacket(args, ctx);
    clientdata::ClientDataSet table("packet");
    clientdata::packet::loadFromPacket(table, bytes);
    if (output.format == RowFormat::Packet) {
        ctx.out << bytes;  // checked by loading it, then passed on as it came
        return ExitOk;
    }
    if (!table.active()) {
        ctx.err << "vlq packet: the packet is empty: no table\n";
        return ExitOk;
    }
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
