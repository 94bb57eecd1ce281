// vlq login: logs in as the client does and prints the company id.
#include <string>

#include "channel/Commands.h"
#include "channel/Replies.h"
#include "cli/CommonOptions.h"
#include "cli/ReplyOutput.h"
#include "cli/ServerSession.h"
#include "cli/Subcommand.h"

namespace dvk::cli {
namespace {

std::string help()
{
    return std::string(
               "Usage: vlq login -u USER [--password-file FILE|--no-password] [--server NAME] [--port N]\n"
               "                 [--timeout SECONDS] [--ca-file FILE] [--verbose]\n"
               "\n"
               "Sends the general-parameters command, as the client's login does, and prints the\n"
               "company id from the reply (0 when the reply names none).\n"
               "\n"
               "Options:\n") +
           std::string(kCredentialsHelp) + std::string(kServerHelp) + "\n" +
           std::string(kPasswordSourcesHelp) +
           "\n"
           "An error text (a wrong password, say) goes to standard error (exit 1). Exit 2 for usage\n"
           "or a local setting, 3 when the server cannot be reached, 4 when its certificate is not\n"
           "trusted or does not match, 130 when interrupted.\n"
           "\n"
           "Examples:\n"
           "  vlq login -u demo --password-file ~/.vlq-password\n"
           "  COMPANY=$(VLQ_PASSWORD=demo vlq login -u demo)\n";
}

int run(const ParsedArgs& args, Context& ctx)
{
    if (!args.operands().empty()) throwUsage("unexpected argument '" + args.operands().front() + "'");
    const ServerAddress address = readServerAddress(args);
    const Credentials who = readCredentials(args, ctx);
    const auto session = ServerSession::open(ctx, address);
    const Variant reply = session->executeXml(channel::buildGenParamsCommand(who.user, who.password));
    if (isErrorReply(reply)) return printErrorReply(ctx, reply);
    ctx.out << channel::extractCompanyId(channel::replyToText(reply)) << '\n';
    return ExitOk;
}

}  // namespace

Subcommand loginSubcommand()
{
    return {
        .name = "login",
        .summary = "log in and print the company id",
        .help = help(),
        .options = optionList(kCredentialOptions, kServerOptions),
        .run = run,
    };
}

}  // namespace dvk::cli
