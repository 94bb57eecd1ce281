/*
 * These tests check how the program picks a subcommand, answers help and version requests, and
 * turns the outcome into an exit code. A row gives the arguments with the expected code and a
 * fragment for each output stream, and a shared helper runs and compares it. The second test
 * replaces the table of subcommands with small ones that throw or return a code, so the dispatcher
 * is tested apart from real work. The last one checks that the built-in subcommands are
 * documented.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "VlqRunner.h"
#include "text/Error.h"

namespace dvk::cli {
namespace {

using testing::lineCount;
using testing::VlqRunner;

struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* outHas;  // "" when nothing goes to standard output
    const char* errHas;  // "" when nothing goes to standard error
};

// An empty fragment is a strict demand that the stream stays empty, not a check that is skipped.
// Otherwise the fragment has to occur somewhere in the stream, and error output must also be
// exactly one line.
void check(VlqRunner& vlq, const Row& row)
{
    SCOPED_TRACE(row.name);
    const testing::Result r = vlq.run(row.args);
    EXPECT_EQ(r.code, row.code);
    if (*row.outHas == '\0') {
        EXPECT_EQ(r.out, "");
    } else {
        EXPECT_NE(r.out.find(row.outHas), std::string::npos) << r.out;
    }
    if (*row.errHas == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err.find(row.errHas), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << "one-line message: " << r.err;
    }
}

// Help that was asked for goes to standard output with code 0, while a mistake goes to standard
// error with code 2. Both ways of asking for a subcommand's help lead to the same usage text.
TEST(Dispatch, HelpVersionAndUsageMistakes)
{
    VlqRunner vlq;
    const Row rows[] = {
        {"no subcommand", {}, 2, "", "vlq: a subcommand is missing"},
        {"overview", {"--help"}, 0, "command   print a command document", ""},
        {"overview by word", {"help"}, 0, "Subcommands:", ""},
        {"a subcommand's help by word", {"help", "command"}, 0, "Usage: vlq command genparams", ""},
        {"a subcommand's help by option", {"command", "--help"}, 0, "Usage: vlq command genparams", ""},
        {"help for an unknown subcommand", {"help", "nope"}, 2, "", "unknown subcommand 'nope'"},
        {"version", {"--version"}, 0, "vlq ", ""},
        {"unknown subcommand", {"frobnicate"}, 2, "", "vlq: unknown subcommand 'frobnicate'"},
        {"unknown top-level option", {"--verbose"}, 2, "", "vlq: unknown option --verbose"},
        {"unknown option of a subcommand",
         {"command", "genparams", "-u", "", "--sql", "x"},
         2,
         "",
         "vlq command: unknown option --sql (see 'vlq command --help')"},
    };
    for (const Row& row : rows) check(vlq, row);
}

TEST(Dispatch, ErrorsOfASubcommandBecomeExitCodes)
{
    VlqRunner vlq;
    // An Error of kind Reply ends with code 1 and one of kind Usage with code 2, where the message
    // also gains the subcommand name and a pointer to its help. Exceptions of other types end with
    // code 1 and must not escape. A code that the handler returns, such as ExitNoConnection,
    // passes through without any message.
    vlq.subcommands = {
        {"reply",
         "",
         "",
         {},
         [](const ParsedArgs&, Context&) -> int { throw Error(ErrorKind::Reply, "Λάθος κωδικός"); }},
        {"usage",
         "",
         "",
         {},
         [](const ParsedArgs&, Context&) -> int { throw Error(ErrorKind::Usage, "option --x is wrong"); }},
        {"crash", "", "", {}, [](const ParsedArgs&, Context&) -> int { throw std::runtime_error("boom"); }},
        {"offline", "", "", {}, [](const ParsedArgs&, Context&) -> int { return ExitNoConnection; }},
        {"fine",
         "",
         "fine's help\n",
         {},
         [](const ParsedArgs&, Context& ctx) -> int {
             ctx.out << "data";
             return ExitOk;
         }},
    };
    // The fine2 row shows that a name has to match as a whole: it is unknown although it begins
    // with the registered name fine.
    const Row rows[] = {
        {"an error text goes to standard error as it is, exit 1", {"reply"}, 1, "", "Λάθος κωδικός\n"},
        {"a usage error exits 2",
         {"usage"},
         2,
         "",
         "vlq usage: option --x is wrong (see 'vlq usage --help')"},
        {"any other exception exits 1", {"crash"}, 1, "", "vlq crash: boom"},
        {"a subcommand's own code passes through", {"offline"}, 3, "", ""},
        {"data on standard output only", {"fine"}, 0, "data", ""},
        {"a registered subcommand has help", {"fine", "--help"}, 0, "fine's help", ""},
        {"operands reach no subcommand that is not named", {"fine2"}, 2, "", "unknown subcommand 'fine2'"},
    };
    for (const Row& row : rows) check(vlq, row);
}

// A new built-in subcommand fails here until it has a summary, a usage line with its own name, a
// section of examples and a mention in the general help.
TEST(Dispatch, EveryBuiltinSubcommandHasHelpWithExamples)
{
    VlqRunner vlq;
    for (const Subcommand& sub : builtinSubcommands()) {
        SCOPED_TRACE(std::string(sub.name));
        EXPECT_FALSE(sub.summary.empty());
        EXPECT_NE(sub.help.find("Usage: vlq " + std::string(sub.name)), std::string::npos);
        EXPECT_NE(sub.help.find("Examples:"), std::string::npos);
        EXPECT_EQ(vlq.run({"--help"}).out.find(std::string(sub.name)) != std::string::npos, true);
    }
}

}  // namespace
}  // namespace dvk::cli
