// vlq login: logs in as the client does and prints the company id; with --keep, begins a
// session whose key later calls send in place of the password.
#include <optional>
#include <string>

#include "channel/Commands.h"
#include "channel/Replies.h"
#include "cli/CommonOptions.h"
#include "cli/KeptSessions.h"
#include "cli/ReplyOutput.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"
#include "text/Error.h"

namespace dvk::cli {
namespace {

constexpr OptionDef kKeepOption{"--keep", "", ""};

std::string help()
{
    return std::string(
               "Usage: vlq login -u USER [--keep] [--password-file FILE|--no-password] [--server NAME]\n"
               "                 [--port N] [--timeout SECONDS] [--ca-file FILE] [--verbose]\n"
               "\n"
               "Sends the general-parameters command, as the client's login does, and prints the\n"
               "company id from the reply (0 when the reply names none).\n"
               "\n"
               "Options:\n") +
           std::string(kCredentialsHelp) +
           "  --keep                 begin a session and keep its key for later calls (see below)\n" +
           std::string(kServerHelp) + "\n" + std::string(kPasswordSourcesHelp) +
           "\n"
           "With --keep, the server begins a session for USER and vlq keeps its key in a file only\n"
           "you can read, in $XDG_RUNTIME_DIR/velquora (gone when you log out of the machine).\n"
           "Later 'vlq query' calls to the same server as USER send the key instead of a password\n"
           "and skip the server's deliberately slow password check. The session ends after the\n"
           "server's session-hours (12 by default), on 'vlq logout', or when the user is disabled,\n"
           "removed or given a new password. A session is begun with the password only.\n"
           "\n" +
           std::string(kExitHelp) +
           "\n"
           "Examples:\n"
           "  vlq login -u demo --password-file ~/.vlq-password\n"
           "  COMPANY=$(VLQ_PASSWORD=demo vlq login -u demo)\n"
           "  vlq login -u demo --keep && vlq query -u demo 'SELECT CODE FROM CUSTOMER'\n";
}

int run(const ParsedArgs& args, Context& ctx)
{
    if (!args.operands().empty()) throwUsage("unexpected argument '" + args.operands().front() + "'");
    const ServerAddress address = readServerAddress(args);
    const bool keep = args.has(kKeepOption.name);
    // Checked before the password is asked for: nowhere to keep it is a local setting.
    const std::optional<KeptSessions> sessions =
        keep ? std::optional<KeptSessions>(KeptSessions(ctx.env)) : std::nullopt;
    const Credentials who = readCredentials(args, ctx);
    const auto session = ServerSession::open(ctx, address);
    if (!keep) {
        const Variant reply = session->executeXml(channel::buildGenParamsCommand(who.user, who.password));
        if (isErrorReply(reply)) return printErrorReply(ctx, reply, session->lastErrorCode());
        ctx.out << channel::extractCompanyId(channel::replyToText(reply)) << '\n';
        return ExitOk;
    }
    // The session kept before goes first: the new key takes its place in the file, and a key
    // nobody keeps should not stay valid on the server.
    std::optional<std::string> previous;
    try {
        previous = sessions->key(session->target(), who.user);
    } catch (const Error&) {
        // A file that is not private is replaced without being used.
    }
    if (previous) (void)session->executeXml(channel::buildEndSessionCommand(who.user, *previous));
    const Variant reply = session->executeXml(channel::buildSessionCommand(who.user, who.password));
    if (isErrorReply(reply)) return printErrorReply(ctx, reply, session->lastErrorCode());
    const std::string text = channel::replyToText(reply);
    const std::optional<channel::SessionReply> begun = channel::readSessionReply(text);
    if (!begun) {
        ctx.err << "vlq: the server began no session (its reply carries no key)\n";
        return ExitFailure;
    }
    sessions->keep(session->target(), who.user, begun->key);
    ctx.out << channel::extractCompanyId(text) << '\n';
    if (address.verbose) ctx.err << "vlq: session kept until " << begun->expires << '\n';
    return ExitOk;
}

}  // namespace

Subcommand loginSubcommand()
{
    return {
        .name = "login",
        .summary = "log in and print the company id; --keep keeps a session for later calls",
        .help = help(),
        .options = optionList(kCredentialOptions, kKeepOption, kServerOptions),
        .run = run,
    };
}

}  // namespace dvk::cli
