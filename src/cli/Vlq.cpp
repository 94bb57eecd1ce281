/*
 * Turns the arguments after the program name into one exit code. runVlq() passes them to
 * dispatch(), which answers help and version itself or finds the named subcommand for
 * runSubcommand(); there the options are parsed, the subcommand is run and its exceptions become
 * exit codes. The result then goes through checkedOutput(), which flushes standard output and can
 * turn a success into a failure. The list of subcommands is a parameter, so the same path serves
 * the built-in list or one supplied by the caller.
 */
#include "cli/Vlq.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "text/Error.h"

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

namespace dvk::cli {

// Subcommands.def is read twice under two meanings of this macro: here each entry declares a
// function, in builtinSubcommands() each entry calls it. An entry abc needs a function
// abcSubcommand() defined somewhere in this namespace, or the link fails.
#define VLQ_SUBCOMMAND(name) Subcommand name##Subcommand();
#include "cli/Subcommands.def"
#undef VLQ_SUBCOMMAND

std::vector<Subcommand> builtinSubcommands()
{
    // The order of the entries in Subcommands.def becomes the order of the list in the help text.
    return {
#define VLQ_SUBCOMMAND(name) name##Subcommand(),
#include "cli/Subcommands.def"
#undef VLQ_SUBCOMMAND
    };
}

namespace {

void printOverview(std::ostream& out, const std::vector<Subcommand>& subcommands)
{
    out << "vlq - command-line client for the Velquora server\n"
           "\n"
           "Usage: vlq SUBCOMMAND [OPTIONS]\n"
           "       vlq SUBCOMMAND --help\n"
           "       vlq --version\n"
           "\n"
           "Subcommands:\n";
    // The summaries line up three columns after the longest name. If that has 7 characters, a name
    // of 5 gets 7 - 5 + 3 = 5 spaces. The unsigned subtraction cannot wrap, because width is at
    // least the size of each name.
    size_t width = 0;
    for (const Subcommand& s : subcommands) width = std::max(width, s.name.size());
    for (const Subcommand& s : subcommands)
        out << "  " << s.name << std::string(width - s.name.size() + 3, ' ') << s.summary << '\n';
    // The exit codes in this text are written out by hand, so a change to ExitCode has to be
    // repeated here.
    out << "\n"
           "Common options of the subcommands that talk to a server: --server NAME, --port N,\n"
           "--timeout SECONDS, --ca-file FILE, --verbose; and for a user: -u USER with\n"
           "--password-file FILE, VLQ_PASSWORD, a prompt on a terminal, or --no-password.\n"
           "\n"
           "Where vlq connects (the client library's settings, first found wins):\n"
           "  --server NAME                  the server named on the command line\n"
           "  DVK_SERVER, DVK_DATABASE       a server (host, host:port, http[s]://host[:port]), or\n"
           "                                 a local database file (which must exist)\n"
           "  $XDG_CONFIG_HOME/velquora/dvk.conf (default ~/.config/velquora/dvk.conf)\n"
           "  /etc/velquora/dvk.conf         (DVK_SYSTEM_CONF names another system file)\n"
           "  nothing named: the local demo database $XDG_DATA_HOME/velquora/velquora.db,\n"
           "  said on standard error\n"
           "The files hold key = value lines: server, database, ca-file, timeout (seconds),\n"
           "create (yes: make a missing database), max-reply-mib.\n"
           "\n"
           "Environment:\n"
           "  DVK_SERVER       server to connect to\n"
           "  DVK_DATABASE     local database file, when no server is named\n"
           "  DVK_CA_FILE      PEM certificates to trust besides the system's (https)\n"
           "  DVK_TIMEOUT      seconds to wait for a reply (default 60)\n"
           "  DVK_SYSTEM_CONF  the system settings file instead of /etc/velquora/dvk.conf\n"
           "  VLQ_PASSWORD     the password, when no --password-file is given\n"
           "  XDG_CONFIG_HOME, XDG_DATA_HOME, HOME  where the user's file and database are\n"
           "  https_proxy, http_proxy, no_proxy     the proxy to go through, if any\n"
           "\n"
           "Data goes to standard output, messages to standard error.\n"
           "Exit codes: 0 success; 1 the server refused or failed (an error reply); 2 usage or a\n"
           "local setting (a malformed server name, a missing CA file or database, a bad settings\n"
           "file, no password); 3 the server could not be reached (refused, unresolvable, timed\n"
           "out, not a Velquora server) or cannot use its database now; 4 TLS: its certificate is\n"
           "not trusted or does not match; 5 the login was refused; 6 the request was refused;\n"
           "7 the server is busy, try again; 23 the output could not be written; 130 interrupted\n"
           "(Ctrl-C). An error reply's code comes before its text on standard error.\n";
}

int usageError(Context& ctx, std::string_view where, const std::string& message)
{
    // where serves as both the prefix and the command to try: "vlq: a subcommand is missing (see
    // 'vlq --help')".
    ctx.err << where << ": " << message << " (see '" << where << " --help')\n";
    return ExitUsage;
}

const Subcommand* find(const std::vector<Subcommand>& subcommands, std::string_view name)
{
    // The first match wins if a name occurs twice. The pointer returned leads into the caller's
    // vector and is good only while that vector lives unchanged.
    const auto it = std::find_if(subcommands.begin(), subcommands.end(),
                                 [&](const Subcommand& s) { return s.name == name; });
    return it == subcommands.end() ? nullptr : &*it;
}

int runSubcommand(const Subcommand& sub, std::span<const std::string> args, Context& ctx)
{
    const std::string where = "vlq " + std::string(sub.name);
    try {
        const ParsedArgs parsed = parseArgs(args, sub.options);
        if (parsed.helpRequested()) {
            ctx.out << sub.help;
            return ExitOk;
        }
        return sub.run(parsed, ctx);
    } catch (const ExitNow& exit) {
        // The message is already out when ExitNow is thrown, so nothing is printed here. ExitNow
        // has no base class, so the std::exception handler below would not catch it.
        return exit.code;
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::Usage) return usageError(ctx, where, e.what());
        ctx.err << e.what() << '\n';
        return ExitFailure;
    } catch (const std::exception& e) {
        ctx.err << where << ": " << e.what() << '\n';
        return ExitFailure;
    }
}

// Output that did not reach its file or pipe (a full disk, a closed pipe) is a failure of the
// whole command, whatever it printed before: a script must not take a cut file for a whole one.
int checkedOutput(Context& ctx, int code)
{
    // A stream reports failure without a reason, so errno is cleared to keep an old value out of
    // the message. If an earlier write had already failed, the flush does nothing, errno stays 0
    // and the message gives no reason.
    errno = 0;
    ctx.out.flush();
    if (ctx.out) return code;
    // Copied before the message is written, since writing to ctx.err may change errno.
    const int error = errno;
    ctx.err << "vlq: cannot write the output" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
            << '\n';
    // A failure found earlier keeps its own code: 5 stays 5, while 0 becomes 23.
    return code == ExitOk ? ExitWriteFailed : code;
}

// Declared ahead because runVlq() calls it before its definition; the unnamed namespace further
// down is the same one, so both name one function.
int dispatch(std::span<const std::string> args, Context& ctx, const std::vector<Subcommand>& subcommands);

}  // namespace

int runVlq(std::span<const std::string> args, Context& ctx)
{
    // The temporary list lives until this whole call returns, so the pointers find() takes into it
    // hold while the subcommand runs.
    return runVlq(args, ctx, builtinSubcommands());
}

int runVlq(std::span<const std::string> args, Context& ctx, const std::vector<Subcommand>& subcommands)
{
    return checkedOutput(ctx, dispatch(args, ctx, subcommands));
}

namespace {

int dispatch(std::span<const std::string> args, Context& ctx, const std::vector<Subcommand>& subcommands)
{
    // This has to come before args.front(), which is undefined on an empty span.
    if (args.empty()) return usageError(ctx, "vlq", "a subcommand is missing");
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
        // "vlq help NAME" and "vlq --help NAME" print the help of that subcommand; words after
        // NAME are ignored.
        if (args.size() > 1) {
            if (const Subcommand* sub = find(subcommands, args[1])) {
                ctx.out << sub->help;
                return ExitOk;
            }
            return usageError(ctx, "vlq", "unknown subcommand '" + args[1] + "'");
        }
        printOverview(ctx.out, subcommands);
        return ExitOk;
    }
    if (first == "--version") {
        // The literals are joined at compile time, so DVK_VERSION must itself be a quoted string.
        ctx.out << "vlq " DVK_VERSION "\n";
        return ExitOk;
    }
    const Subcommand* sub = find(subcommands, first);
    if (sub == nullptr)
        return usageError(
            ctx, "vlq",
            first.starts_with('-') ? "unknown option " + first : "unknown subcommand '" + first + "'");
    return runSubcommand(*sub, args.subspan(1), ctx);
}

}  // namespace

}  // namespace dvk::cli
