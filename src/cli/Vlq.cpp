#include "cli/Vlq.h"

#include <algorithm>
#include <exception>

#include "text/Error.h"

#ifndef DVK_VERSION
#error "DVK_VERSION must be defined by the build"
#endif

namespace dvk::cli {

#define VLQ_SUBCOMMAND(name) Subcommand name##Subcommand();
#include "cli/Subcommands.def"
#undef VLQ_SUBCOMMAND

std::vector<Subcommand> builtinSubcommands()
{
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
    size_t width = 0;
    for (const Subcommand& s : subcommands) width = std::max(width, s.name.size());
    for (const Subcommand& s : subcommands)
        out << "  " << s.name << std::string(width - s.name.size() + 3, ' ') << s.summary << '\n';
    out << "\n"
           "Data goes to standard output, messages to standard error.\n"
           "Exit codes: 0 success, 1 an error reply, 2 a usage error, 3 no connection.\n";
}

int usageError(Context& ctx, std::string_view where, const std::string& message)
{
    ctx.err << where << ": " << message << " (see '" << where << " --help')\n";
    return ExitUsage;
}

const Subcommand* find(const std::vector<Subcommand>& subcommands, std::string_view name)
{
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
    } catch (const Error& e) {
        if (e.kind() == ErrorKind::Usage) return usageError(ctx, where, e.what());
        ctx.err << e.what() << '\n';
        return ExitFailure;
    } catch (const std::exception& e) {
        ctx.err << where << ": " << e.what() << '\n';
        return ExitFailure;
    }
}

}  // namespace

int runVlq(std::span<const std::string> args, Context& ctx)
{
    return runVlq(args, ctx, builtinSubcommands());
}

int runVlq(std::span<const std::string> args, Context& ctx, const std::vector<Subcommand>& subcommands)
{
    if (args.empty()) return usageError(ctx, "vlq", "a subcommand is missing");
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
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

}  // namespace dvk::cli
