// vlq query: runs one read-only SELECT and prints the data packet or its rows.
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "channel/Replies.h"
#include "cli/ArgText.h"
#include "cli/CommonOptions.h"
#include "cli/ReplyOutput.h"
#include "cli/RowOutput.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"

namespace dvk::cli {
namespace {

constexpr OptionDef kSqlFileOption{"--file", "-f", "FILE"};

std::string help()
{
    return std::string(
               "Usage: vlq query -u USER SQL|-f FILE|- [--format FORMAT] [--null TEXT] [--no-header]\n"
               "                 [--password-file FILE|--no-password] [--server NAME] [--port N]\n"
               "                 [--timeout SECONDS] [--ca-file FILE] [--verbose] [--encoding ansi|utf8]\n"
               "\n"
               "Runs one read-only SELECT as USER and prints the reply: the data packet as it came\n"
               "(packet, the default) or its rows. The SQL is the argument, the content of FILE\n"
               "(-f FILE), or standard input (-). The server shows only the rows of the user's company.\n"
               "\n"
               "Options:\n") +
           std::string(kCredentialsHelp) + "  -f, --file FILE        read the SQL from FILE\n" +
           std::string(kRowFormatsHelp) + std::string(kServerHelp) + std::string(kEncodingHelp) +
           "\n"
           "SQL is read as UTF-8; a character that code page 1253 lacks is an error.\n" +
           std::string(kPasswordSourcesHelp) + std::string(kKeptSessionHelp) + "\n" + std::string(kExitHelp) +
           "\n"
           "Examples:\n"
           "  vlq query -u demo 'SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1'\n"
           "  vlq query -u demo --format csv --null NULL 'SELECT ID, WHSPRICE FROM MATERIAL' > items.csv\n"
           "  echo 'SELECT 1' | vlq query -u demo --password-file ~/.vlq-password --format json -\n"
           "  vlq query -u demo -f report.sql --format tsv --no-header\n";
}

std::string readStream(std::istream& in)
{
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the SQL from exactly one source and returns it in the code page; no source, two sources or
// blank text is a usage error.
text::AnsiString readSql(const ParsedArgs& args, Context& ctx)
{
    const auto& operands = args.operands();
    std::string sql;
    if (const auto file = args.value(kSqlFileOption.name)) {
        if (!operands.empty()) throwUsage("give the SQL as an argument or with -f FILE, not both");
        std::ifstream in(*file, std::ios::binary);
        if (!in) throwUsage("cannot read the SQL file '" + *file + "'");
        sql = readStream(in);
        if (in.bad()) throwUsage("cannot read the SQL file '" + *file + "'");
    } else {
        if (operands.empty())
            throwUsage("the SQL statement is missing (an argument, -f FILE, or - for standard input)");
        // SQL without quotes arrives split by the shell: SELECT ID FROM CUSTOMER gives four
        // operands, and the message names the second, ID.
        if (operands.size() > 1)
            throwUsage("unexpected argument '" + operands[1] + "' (quote the SQL statement as one argument)");
        // Only an operand that is just "-" means standard input; SQL that merely starts with a
        // dash, such as a comment, is taken as text.
        sql = operands.front() == "-" ? readStream(ctx.in) : operands.front();
    }
    // Checked after the source is read, so an empty file or empty standard input is caught as well
    // as an empty argument.
    if (sql.find_first_not_of(" \t\r\n") == std::string::npos) throwUsage("the SQL statement is empty");
    return argumentToAnsi(sql, "the SQL statement");
}

// Options and SQL are read before the credentials, and all of them before the connection, so a
// mistake on the command line costs no contact with the server.
int run(const ParsedArgs& args, Context& ctx)
{
    const RowOutput output = readRowOutput(args, RowFormat::Packet);
    const ServerAddress address = readServerAddress(args);
    const OutputEncoding encoding = readOutputEncoding(args);
    const text::AnsiString sql = readSql(args, ctx);
    Credentials who = readCredentialsOrKey(args, ctx);
    const auto session = ServerSession::open(ctx, address);
    // Needs the target of the open session, so it cannot move up to the other credential step; it
    // must still come before the query that uses them.
    takeKeptKey(who, args, ctx, session->target());
    // Only UTF-8 packet output can be streamed: the other formats need the whole packet loaded
    // into a table, and ANSI output needs its declaration rewritten.
    if (output.format == RowFormat::Packet && encoding == OutputEncoding::Utf8) {
        // A packet of megabytes goes out as the engine makes it, never held whole.
        Utf8ReplyPrinter printer(ctx);
        // A false result falls through to the ordinary query below. This relies on no piece having
        // reached the printer by then, or the reply would be printed twice.
        if (session->queryUtf8(sql, who, [&printer](std::string_view piece) { printer.take(piece); })) {
            // The printer holds an error text back until finish(), so the session hears of the
            // refusal before the user sees it.
            if (!printer.errorText().empty()) session->noteRefusedKey(who, printer.errorText());
            return printer.finish(session->lastErrorCode());
        }
    }
    const Variant reply = session->getQueryData(sql, who);
    // An error text takes this path whatever the format: with --format csv a refusal still goes to
    // standard error with its exit code, instead of being loaded as a packet.
    if (output.format == RowFormat::Packet || isErrorReply(reply))
        return printReply(ctx, reply, encoding, session->lastErrorCode());
    // The packet as the client loads it: its text in the code page, read by the table.
    clientdata::ClientDataSet table("query");
    // An empty reply is no error text, so it comes here too; if the table then stays inactive,
    // csv, tsv and table print nothing.
    clientdata::packet::loadFromPacket(table, channel::replyToText(reply));
    writeRows(ctx.out, table, output, encoding);
    return ExitOk;
}

}  // namespace

Subcommand querySubcommand()
{
    return {
        .name = "query",
        .summary = "run a SELECT and print the data packet or its rows",
        .help = help(),
        .options = optionList(kCredentialOptions, kSqlFileOption, kRowOutputOptions, kServerOptions,
                              kEncodingOption),
        .run = run,
    };
}

}  // namespace dvk::cli
