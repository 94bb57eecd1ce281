// vlq logout: ends the session that vlq login --keep kept for a user on a server.
#include <string>

#include "channel/Commands.h"
#include "channel/Replies.h"
#include "cli/CommonOptions.h"
#include "cli/KeptSessions.h"
#include "cli/ReplyOutput.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"

namespace dvk::cli {
namespace {

std::string help()
{
    return std::string(
               "Usage: vlq logout -u USER [--server NAME] [--port N] [--timeout SECONDS] [--ca-file FILE]\n"
               "                  [--verbose]\n"
               "\n"
               "Ends the session that 'vlq login --keep' kept for USER on the server: the server takes\n"
               "its key no more, and vlq forgets it. Later calls need the password again.\n"
               "\n"
               "Options:\n"
               "  -u, --user USER        user name (required)\n") +
           std::string(kServerHelp) +
           "\n"
           "Exit 0 when the session was ended, or had ended already (then vlq says so on standard\n"
           "error); 2 when none is kept for USER on that server; 3 when the server cannot be\n"
           "reached (the key is kept, so a later logout can end it).\n"
           "\n"
           "Examples:\n"
           "  vlq logout -u demo\n"
           "  vlq logout -u demo --server https://velquora.example:8444\n";
}

// Ends the session on the server first and removes the local file last. If opening the session or
// sending the command throws, forget is not reached and the key stays for another try.
int run(const ParsedArgs& args, Context& ctx)
{
    if (!args.operands().empty()) throwUsage("unexpected argument '" + args.operands().front() + "'");
    const ServerAddress address = readServerAddress(args);
    const text::AnsiString user = readUser(args);
    // Built before the session is opened: with no usable XDG_RUNTIME_DIR this throws, and no
    // connection is made for nothing.
    const KeptSessions sessions(ctx.env);
    const auto session = ServerSession::open(ctx, address);
    // Login files the key under the same session->target(), and the file name is derived from
    // target and user together, so both must match those of the login for the key to be found.
    const std::string target = session->target();
    const auto key = sessions.key(target, user);
    if (!key) throwUsage("no session is kept for " + user + " on " + target);
    // The kept key authorises the command in place of a password, which is why none is asked for.
    const Variant reply = session->executeXml(channel::buildEndSessionCommand(user, *key));
    if (isErrorReply(reply)) {
        // Any other refusal (a busy server, say) leaves the session to a later logout.
        if (!channel::replyToText(reply).starts_with(kRefusedLogin))
            return printErrorReply(ctx, reply, session->lastErrorCode());
        // No return here: a session that has already ended still has its file removed below, and
        // the exit code is 0.
        ctx.err << "vlq: the session kept for " << user << " had ended already\n";
    }
    sessions.forget(target, user);
    return ExitOk;
}

}  // namespace

// Takes the user option alone, not the credential options login has, as no password is used.
Subcommand logoutSubcommand()
{
    return {
        .name = "logout",
        .summary = "end the session that login --keep kept",
        .help = help(),
        .options = optionList(std::array{kUserOption}, kServerOptions),
        .run = run,
    };
}

}  // namespace dvk::cli
