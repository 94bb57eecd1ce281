/*
 * These tests cover the command line parser and the strict 32-bit number reader. The parser takes
 * a list of arguments and a table of option definitions and gives back values, flags, operands and
 * the help request. Mistakes in either function surface as usage errors, and the tests check that
 * the message names the option concerned.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "support/ErrorText.h"

namespace dvk::cli {
namespace {

// An empty second field means the option has no short form. An empty third field makes it a flag
// that takes no value; otherwise the field is the placeholder that the "needs a value" message
// shows.
const OptionDef kDefs[] = {
    {"--user", "-u", "USER"},
    {"--port", "", "N"},
    {"--verbose", "", ""},
};

// Values are looked up by the long name, even when the short one was typed. An option that was not
// given yields nullopt, which differs from one given with an empty value.
TEST(ParseArgs, ReadsOptionsAndOperands)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> user;
        std::vector<std::string> operands;
        bool verbose = false;
        bool help = false;
    };
    // An option with a value takes the next argument as it is, so -u --port sets the user to
    // "--port". With the equals form only the first '=' splits, so --user=a=b gives "a=b". After
    // -- everything is an operand, even -u.
    const Row rows[] = {
        {"short option with separate value", {"-u", "demo", "x"}, "demo", {"x"}},
        {"long option with equals", {"--user=demo"}, "demo", {}},
        {"empty value", {"-u", ""}, "", {}},
        {"empty value after equals", {"--user="}, "", {}},
        {"a value that looks like an option", {"-u", "--port"}, "--port", {}},
        {"equals sign inside the value", {"--user=a=b"}, "a=b", {}},
        {"last repeat wins", {"-u", "a", "--user", "b"}, "b", {}},
        {"lone dash is an operand", {"-"}, std::nullopt, {"-"}},
        {"double dash ends the options", {"--", "-u", "x"}, std::nullopt, {"-u", "x"}},
        {"flag", {"--verbose", "op"}, std::nullopt, {"op"}, true},
        {"help anywhere", {"op", "--help"}, std::nullopt, {"op"}, false, true},
        {"short help", {"-h"}, std::nullopt, {}, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedArgs parsed = parseArgs(row.args, kDefs);
        EXPECT_EQ(parsed.value("--user"), row.user);
        EXPECT_EQ(parsed.operands(), row.operands);
        EXPECT_EQ(parsed.has("--verbose"), row.verbose);
        EXPECT_EQ(parsed.helpRequested(), row.help);
    }
}

// The message repeats the option as typed but leaves out a value joined to it, so --usr=x is
// reported as --usr.
TEST(ParseArgs, MistakesAreUsageErrorsNamingTheOption)
{
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Row rows[] = {
        {"unknown long option", {"--usr", "x"}, "unknown option --usr"},
        {"unknown long option with value", {"--usr=x"}, "unknown option --usr"},
        {"unknown short option", {"-x"}, "unknown option -x"},
        {"value missing at the end", {"-u"}, "option -u needs a value USER"},
        {"value given to a flag", {"--verbose=yes"}, "option --verbose takes no value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(testing::errorText([&] { parseArgs(row.args, kDefs); }, ErrorKind::Usage), row.message);
    }
}

// The whole text must be one decimal number with at most a leading minus. Blanks, a plus sign or
// trailing text are refused rather than skipped, and both ends of the range are tested together
// with the first value beyond them.
TEST(ParseInt32, AcceptsPlainDecimalWithin32Bits)
{
    struct Row {
        const char* name;
        const char* text;
        std::optional<int32_t> value;  // nullopt: usage error
    };
    const Row rows[] = {
        {"zero", "0", 0},
        {"negative", "-17", -17},
        {"leading zeros", "007", 7},
        {"smallest", "-2147483648", INT32_MIN},
        {"largest", "2147483647", INT32_MAX},
        {"one past the largest", "2147483648", std::nullopt},
        {"one below the smallest", "-2147483649", std::nullopt},
        {"empty", "", std::nullopt},
        {"plus sign", "+5", std::nullopt},
        {"trailing text", "12abc", std::nullopt},
        {"blank", " 12", std::nullopt},
        {"decimal point", "1.0", std::nullopt},
        {"hexadecimal", "0x10", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.value) {
            EXPECT_EQ(parseInt32(row.text, "--n"), *row.value);
            continue;
        }
        const std::string message =
            testing::errorText([&] { parseInt32(row.text, "--n"); }, ErrorKind::Usage);
        // Only the option name is required in the message, so its wording may change without
        // breaking this test.
        EXPECT_NE(message.find("--n"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace dvk::cli
