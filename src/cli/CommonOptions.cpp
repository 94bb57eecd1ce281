/*
 * Reads the options shared by subcommands into checked values: user, password, server address and
 * output encoding. A password comes from the options, the environment or a prompt, in that order,
 * and is converted to the ANSI code page. A kept session's key is settled in two steps:
 * readPasswordOrKey only notes that a key may serve, and takeKeptKey fetches it once the target is
 * known or falls back to readPassword.
 */
#include "cli/CommonOptions.h"

#include <fstream>
#include <iterator>

#include "cli/ArgText.h"
#include "cli/KeptSessions.h"

namespace dvk::cli {
namespace {

std::string readPasswordFile(const std::string& path)
{
    // Binary mode keeps the bytes as they are on every platform, so the CR LF handling below sees
    // what the file holds.
    std::ifstream file(path, std::ios::binary);
    if (!file) throwUsage("cannot read the password file '" + path + "'");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throwUsage("cannot read the password file '" + path + "'");
    // One line ending, as an editor or `echo` leaves it; CR LF counts as one.
    if (content.ends_with('\n')) {
        // Only one ending goes: "abc\n\n" keeps its first newline as part of the password, and a
        // CR without a following LF stays too.
        content.pop_back();
        if (content.ends_with('\r')) content.pop_back();
    }
    return content;
}

std::string passwordUtf8(const ParsedArgs& args, Context& ctx)
{
    // Tested first, so an empty password asked for on purpose wins over VLQ_PASSWORD.
    if (args.has(kNoPasswordOption.name)) {
        if (args.has(kPasswordFileOption.name))
            throwUsage("--no-password and --password-file exclude each other");
        return {};
    }
    if (const auto file = args.value(kPasswordFileOption.name)) return readPasswordFile(*file);
    // Used exactly as set, with no newline dropped, unlike the file's content. A variable set to
    // nothing still counts as given.
    if (const auto fromEnv = ctx.env.get("VLQ_PASSWORD")) return *fromEnv;
    if (ctx.terminal.stdinIsTerminal()) return ctx.terminal.readSecret("Password: ").value_or(std::string());
    // From cron or a pipe an empty password would only count as a failed login.
    throwUsage("no password: use --password-file, VLQ_PASSWORD, or a terminal");
}

// True when the arguments or the environment give a password (readPassword's sources but
// the prompt).
bool passwordGiven(const ParsedArgs& args, const Context& ctx)
{
    // Must name the same sources as passwordUtf8; one missing here would let a kept key take the
    // place of a password the user gave.
    return args.has(kNoPasswordOption.name) || args.has(kPasswordFileOption.name) ||
           ctx.env.get("VLQ_PASSWORD").has_value();
}

}  // namespace

text::AnsiString readPassword(const ParsedArgs& args, Context& ctx)
{
    return argumentToAnsi(passwordUtf8(args, ctx), "the password", Secret::Yes);
}

text::AnsiString readUser(const ParsedArgs& args)
{
    const auto user = args.value(kUserOption.name);
    if (!user) throwUsage("option -u USER is missing");
    return argumentToAnsi(*user, "the user name");
}

Credentials readCredentials(const ParsedArgs& args, Context& ctx)
{
    Credentials credentials;
    credentials.user = readUser(args);
    credentials.password = readPassword(args, ctx);
    return credentials;
}

Credentials readCredentialsOrKey(const ParsedArgs& args, Context& ctx)
{
    return readPasswordOrKey(readUser(args), args, ctx);
}

Credentials readPasswordOrKey(text::AnsiString user, const ParsedArgs& args, Context& ctx)
{
    Credentials credentials;
    credentials.user = std::move(user);
    if (!passwordGiven(args, ctx)) {
        // Only asks whether some session is kept for this user. The server is not known yet, so
        // the key itself cannot be chosen here.
        const auto sessions = KeptSessions::find(ctx.env);
        credentials.keyMayServe = sessions && sessions->anyFor(credentials.user);
    }
    // With keyMayServe set the password is still empty, and takeKeptKey must run before the
    // credentials are used.
    if (!credentials.keyMayServe) credentials.password = readPassword(args, ctx);
    return credentials;
}

void takeKeptKey(Credentials& who, const ParsedArgs& args, Context& ctx, const std::string& target)
{
    if (!who.keyMayServe) return;
    // Cleared before the lookup, so a second call returns at once and leaves the password alone.
    who.keyMayServe = false;
    if (auto key = KeptSessions(ctx.env).key(target, who.user)) {
        who.password = std::move(*key);
        who.kept = true;
        return;
    }
    // The kept sessions belong to other targets. No password source was given either, so this ends
    // in the prompt or, without a terminal, in a usage error.
    who.password = readPassword(args, ctx);
}

ServerAddress readServerAddress(const ParsedArgs& args)
{
    ServerAddress address;
    address.server = args.value(kServerOption.name).value_or(std::string());
    if (const auto port = args.value(kPortOption.name)) {
        address.port = parseInt32(*port, kPortOption.name);
        // Checked only when the option is given; otherwise kDefaultPort stays.
        if (address.port < 1 || address.port > 65535)
            throwUsage("option --port needs a port from 1 to 65535, not '" + *port + "'");
    }
    if (const auto timeout = args.value(kTimeoutOption.name)) {
        const int32_t seconds = parseInt32(*timeout, kTimeoutOption.name);
        if (seconds < 1 || seconds > 86400)
            throwUsage("option --timeout needs seconds from 1 to 86400, not '" + *timeout + "'");
        // Written back from the parsed number, so "007" is passed on as "7".
        address.timeout = std::to_string(seconds);
    }
    if (const auto caFile = args.value(kCaFileOption.name)) {
        // Opening the file here reports a wrong path as a usage error before any connection is
        // tried; its content is not examined.
        if (!std::ifstream(*caFile)) throwUsage("cannot read the CA file '" + *caFile + "'");
        address.caFile = *caFile;
    }
    address.verbose = args.has(kVerboseOption.name);
    return address;
}

OutputEncoding readOutputEncoding(const ParsedArgs& args)
{
    return parseOutputEncoding(args.value(kEncodingOption.name).value_or("utf8"));
}

}  // namespace dvk::cli
