// vlq exec: sends a command document and prints the reply.
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "channel/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/DocumentPassword.h"
#include "cli/ReplyOutput.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"

namespace dvk::cli {
namespace {

constexpr OptionDef kKey{"--idempotency-key", "", "KEY"};

std::string help()
{
    return std::string(
               "Usage: vlq exec [FILE|-] [--server NAME] [--port N] [--timeout SECONDS] [--ca-file FILE]\n"
               "                [--verbose] [--encoding ansi|utf8] [--password-file FILE|--no-password]\n"
               "\n"
               "Sends the command document in FILE (standard input when FILE is '-' or left out)\n"
               "and prints the reply. The document goes as its bytes; the server reads it as UTF-8\n"
               "when it is valid UTF-8, else as Windows-1253. The user and password travel inside\n"
               "the document (see 'vlq command'). When its AUTHDATA names a USER and no PASSWORD,\n"
               "the password comes as for 'vlq query' (--password-file, VLQ_PASSWORD, the session\n"
               "kept for the user, a prompt) and is added there, so no password need sit in a file;\n"
               "--no-password adds an empty one. Nothing else in the document changes. With nothing\n"
               "named to send it to (--server, DVK_SERVER, DVK_DATABASE, dvk.conf), exec stops (exit\n"
               "2) and makes no database.\n"
               "\n"
               "Options:\n") +
           std::string(kServerHelp) + std::string(kEncodingHelp) +
           "  --idempotency-key KEY  adds the key to the document's ACTDATA (IDEMPOTENCYKEY): an insert\n"
           "                         sent again with it gets the first reply and writes nothing\n" +
           "\n"
           "An XML reply goes to standard output as it came, nothing added.\n" +
           std::string(kExitHelp) +
           "\n"
           "Examples:\n"
           "  vlq command genparams -u demo | vlq exec\n"
           "  vlq exec insert.xml --encoding ansi > reply.xml\n";
}

// Stream buffer iterators take each byte as it is; formatted reading with >> would drop
// whitespace.
std::string readStream(std::istream& in)
{
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Takes at most one operand; none, or "-", means ctx.in, which lets tests supply the document. A
// file that cannot be opened ends in a usage error.
std::string readDocument(const ParsedArgs& args, Context& ctx)
{
    const auto& operands = args.operands();
    if (operands.size() > 1) throwUsage("unexpected argument '" + operands[1] + "'");
    if (operands.empty() || operands.front() == "-") return readStream(ctx.in);
    // Binary, because the document is to be sent as the bytes it has in the file.
    std::ifstream file(operands.front(), std::ios::binary);
    if (!file) throwUsage("cannot read the file '" + operands.front() + "'");
    std::string document = readStream(file);
    if (file.bad()) throwUsage("cannot read the file '" + operands.front() + "'");
    return document;
}

// Options and document are checked before the session is opened, so a mistake in them costs no
// connection. The order after that matters too: the idempotency key changes the text, passwordGap
// measures the changed text, and the password goes in last.
int run(const ParsedArgs& args, Context& ctx)
{
    const ServerAddress address = readServerAddress(args);
    const OutputEncoding encoding = readOutputEncoding(args);
    std::string document = readDocument(args, ctx);
    // An empty pipe is what a failed `vlq command` leaves: nothing worth a request.
    if (document.find_first_not_of(" \t\r\n") == std::string::npos) throwUsage("no command document to send");
    if (const auto key = args.value(kKey.name)) {
        // An empty key is refused here, so `--idempotency-key ""` stops the run before anything is
        // sent.
        if (key->empty()) throwUsage("option --idempotency-key needs a key");
        // Must come before passwordGap: its offset counts bytes from the start of the document,
        // and text added in front of the gap would shift it.
        document = channel::withIdempotencyKey(document, *key);
    }
    // AUTHDATA without PASSWORD: the password comes as vlq query takes it, and goes in here.
    const std::optional<PasswordGap> gap = passwordGap(document);
    std::optional<Credentials> who;
    // The user comes from the document, not from an option. From here on, who is set exactly when
    // gap is.
    if (gap) who = readPasswordOrKey(gap->user, args, ctx);
    const auto session = ServerSession::open(ctx, address, true);
    if (gap) {
        // Needs the open session, because kept keys are filed by target as well as user and the
        // target is asked of the session. It has to run before withPassword, which copies
        // who->password into the document.
        takeKeptKey(*who, args, ctx, session->target());
        document = withPassword(document, *gap, who->password);
    }
    const Variant reply = session->executeXml(document);
    // Without who the document carried its own credentials or named no user, so a refusal says
    // nothing about a kept key.
    if (who && isErrorReply(reply)) session->noteRefusedKey(*who, channel::replyToText(reply));
    // Error replies are printed through here as well, and the result becomes the exit code of run.
    return printReply(ctx, reply, encoding, session->lastErrorCode());
}

}  // namespace

// Offers the two password options but no user option, since the user is read from AUTHDATA.
Subcommand execSubcommand()
{
    return {
        .name = "exec",
        .summary = "send a command document and print the reply",
        .help = help(),
        .options = optionList(kServerOptions, kEncodingOption, kKey, kPasswordFileOption, kNoPasswordOption),
        .run = run,
    };
}

}  // namespace dvk::cli
