// vlq query: runs one read-only SELECT and prints the data packet or its rows.
#include <string>

#include "channel/Replies.h"
#include "cli/ArgText.h"
#include "cli/CommonOptions.h"
#include "cli/ReplyOutput.h"
#include "cli/RowText.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"

namespace dvk::cli {
namespace {

constexpr OptionSpec kFormat{"--format", "", "packet|table|csv"};

enum class Format { Packet, Table, Csv };

std::string help()
{
    return std::string(
               "Usage: vlq query -u USER SQL [--format packet|table|csv] [--password-file FILE]\n"
               "                 [--server NAME] [--port N] [--encoding ansi|utf8]\n"
               "\n"
               "Runs one read-only SELECT as USER and prints the reply: the data packet as it came\n"
               "(packet, the default), its rows in aligned columns (table), or as CSV with a header\n"
               "row (csv). The server shows only the rows of the user's company.\n"
               "\n"
               "Options:\n") +
           std::string(kCredentialsHelp) + "  --format F             packet (default), table or csv\n" +
           std::string(kServerHelp) + std::string(kEncodingHelp) +
           "\n"
           "SQL is read as UTF-8; a character that code page 1253 lacks is an error.\n" +
           std::string(kPasswordSourcesHelp) +
           "\n"
           "An error text goes to standard error (exit 1). Exit 3 when the server is not available.\n"
           "\n"
           "Examples:\n"
           "  vlq query -u demo 'SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1'\n"
           "  vlq query -u demo --format csv 'SELECT ID, WHSPRICE FROM MATERIAL' > items.csv\n";
}

Format readFormat(const ParsedArgs& args)
{
    const std::string name = args.value(kFormat.name).value_or("packet");
    if (name == "packet") return Format::Packet;
    if (name == "table") return Format::Table;
    if (name == "csv") return Format::Csv;
    throwUsage("option --format takes packet, table or csv, not '" + name + "'");
}

text::AnsiString readSql(const ParsedArgs& args)
{
    const auto& operands = args.operands();
    if (operands.empty()) throwUsage("the SQL statement is missing");
    if (operands.size() > 1)
        throwUsage("unexpected argument '" + operands[1] + "' (quote the SQL statement as one argument)");
    return argumentToAnsi(operands.front(), "the SQL statement");
}

// The packet as the client loads it: its text in the code page, read by the table.
void writeRows(Context& ctx, const Variant& reply, Format format, OutputEncoding encoding)
{
    clientdata::ClientDataSet table("query");
    clientdata::packet::loadFromPacket(table, channel::replyToText(reply));
    writeAnsiText(ctx.out, format == Format::Table ? rowsAsTable(table) : rowsAsCsv(table), encoding);
}

int run(const ParsedArgs& args, Context& ctx)
{
    const Format format = readFormat(args);
    const ServerAddress address = readServerAddress(args);
    const OutputEncoding encoding = readOutputEncoding(args);
    const text::AnsiString sql = readSql(args);
    const Credentials who = readCredentials(args, ctx);
    const auto session = ServerSession::open(ctx, address);
    if (!session) return ExitNoConnection;
    const Variant reply = session->getQueryData(sql, who);
    if (format == Format::Packet || isErrorReply(reply)) return printReply(ctx, reply, encoding);
    writeRows(ctx, reply, format, encoding);
    return ExitOk;
}

}  // namespace

Subcommand querySubcommand()
{
    return {
        .name = "query",
        .summary = "run a SELECT and print the data packet or its rows",
        .help = help(),
        .options = {kUserOption, kPasswordFileOption, kFormat, kServerOption, kPortOption, kEncodingOption},
        .run = run,
    };
}

}  // namespace dvk::cli
