/*
 * Checks which source vlq takes the password from: a password file first, then the VLQ_PASSWORD
 * variable, then a prompt on a terminal. The tests script the environment and terminal of a
 * VlqRunner, run a command line through it, and compare exit code, output and number of prompts.
 * Where a run should succeed, the password is read back from the XML that command genparams
 * prints, so line-end removal and code-page conversion are covered too. Variables and the
 * terminal's answer have to be set before run is called.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>

#include "TempDir.h"
#include "VlqRunner.h"

namespace dvk::cli {
namespace {

using testing::VlqRunner;

class PasswordSources : public ::testing::Test {
protected:
    // Binary mode keeps the LF and CR LF endings the rows depend on. The temporary stream closes
    // at the end of its statement, so the content is written out before the path is returned.
    std::string writeFile(const std::string& name, const std::string& content)
    {
        const std::string path = scratch.file("vlq-password-" + name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The password as it lands in the document (ANSI bytes), or the run's failure.
    static std::string passwordIn(const testing::Result& r)
    {
        // pugixml gives an empty value for a missing node, so a failed run would look like an
        // empty password; this check tells the two apart.
        EXPECT_EQ(r.code, 0) << r.err;
        pugi::xml_document xml;
        // Without attribute whitespace folding, so a kept line break shows as itself.
        xml.load_buffer(r.out.data(), r.out.size(), pugi::parse_default & ~pugi::parse_wconv_attribute);
        return xml.child("VLQCOMMAND").child("ACTDEF").child("AUTHDATA").attribute("PASSWORD").value();
    }

    testsupport::TempDir scratch;
};

TEST_F(PasswordSources, FileThenEnvironmentThenPromptThenEmpty)
{
    struct Row {
        const char* name;
        std::optional<std::string> fileContent;
        std::optional<std::string> env;
        bool interactive;
        std::optional<std::string> typed;  // the prompt's answer; nullopt: end of input
        std::string expected;
        int prompts;
    };
    // A source counts when it is present, not when it has text: the empty file still beats the
    // variable. In the last row six Greek letters of two UTF-8 bytes each become six single bytes.
    const Row rows[] = {
        {"file wins over everything", "from-file\n", "from-env", true, "typed", "from-file", 0},
        {"environment wins over the prompt", std::nullopt, "from-env", true, "typed", "from-env", 0},
        {"an empty environment value is a password, not a gap", std::nullopt, "", true, "typed", "", 0},
        {"prompt on a terminal", std::nullopt, std::nullopt, true, "typed", "typed", 1},
        {"end of input at the prompt", std::nullopt, std::nullopt, true, std::nullopt, "", 1},
        {"file: one LF dropped", "pw\n", std::nullopt, false, std::nullopt, "pw", 0},
        {"file: one CR LF dropped", "pw\r\n", std::nullopt, false, std::nullopt, "pw", 0},
        {"file: only one of two line ends dropped", "pw\n\n", std::nullopt, false, std::nullopt, "pw\n", 0},
        {"file without a line end", "pw", std::nullopt, false, std::nullopt, "pw", 0},
        {"file: inner blanks kept", " p w \n", std::nullopt, false, std::nullopt, " p w ", 0},
        {"empty file", "", "from-env", false, std::nullopt, "", 0},
        {"file in UTF-8 Greek becomes 1253", "Κλειδί\n", std::nullopt, false, std::nullopt,
         "\xCA\xEB\xE5\xE9\xE4\xDF", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VlqRunner vlq;
        if (row.env) vlq.env.variables["VLQ_PASSWORD"] = *row.env;
        vlq.terminal.interactive = row.interactive;
        vlq.terminal.answer = row.typed;
        std::vector<std::string> args = {"command", "genparams", "-u", "x", "--encoding", "ansi"};
        // The row's index, found by pointer subtraction, makes the file name; row must stay a
        // reference into rows for that to work.
        if (row.fileContent)
            args.insert(args.end(),
                        {"--password-file", writeFile(std::to_string(&row - rows), *row.fileContent)});
        EXPECT_EQ(passwordIn(vlq.run(args)), row.expected);
        EXPECT_EQ(vlq.terminal.prompts, row.prompts);
    }
}

// From cron or a pipe, an empty password would only count as a failed login: vlq stops
// before anything is built or sent, unless the empty password is asked for.
TEST_F(PasswordSources, NoSourceAndNoTerminalStopsUnlessNoPasswordIsAskedFor)
{
    for (const char* subcommand : {"command", "login", "query"}) {
        SCOPED_TRACE(subcommand);
        VlqRunner vlq;  // no library: a connection attempt would fail with another code
        // The answer is ready but the terminal is not made interactive, so a prompt made by
        // mistake would show in the count below.
        vlq.terminal.answer = "typed";
        std::vector<std::string> args = {subcommand, "-u", "x"};
        // Goes between the subcommand and its options: command genparams -u x.
        if (std::string(subcommand) == "command") args.insert(args.begin() + 1, "genparams");
        if (std::string(subcommand) == "query") args.push_back("SELECT 1");
        const testing::Result r = vlq.run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("no password: use --password-file, VLQ_PASSWORD, or a terminal"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(vlq.terminal.prompts, 0);
    }
    VlqRunner vlq;
    EXPECT_EQ(passwordIn(vlq.run({"command", "genparams", "-u", "x", "--no-password"})), "");
    EXPECT_EQ(vlq.run({"command", "genparams", "-u", "x", "--no-password", "--password-file", "f"}).code, 2);
}

TEST_F(PasswordSources, AMissingFileIsAUsageError)
{
    VlqRunner vlq;
    const std::string path = ::testing::TempDir() + "vlq-no-such-password-file";
    const testing::Result r = vlq.run({"command", "genparams", "-u", "x", "--password-file", path});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot read the password file '" + path + "'"), std::string::npos) << r.err;
}

TEST_F(PasswordSources, NoPromptWhenTheCommandLineIsWrong)
{
    VlqRunner vlq;
    vlq.terminal.interactive = true;
    vlq.terminal.answer = "typed";
    // The terminal could answer, so the count stays 0 only if all three mistakes are found before
    // the password is asked for: a series that is no number, an unknown encoding, and a user name
    // with a letter 1253 lacks.
    EXPECT_EQ(vlq.run({"command", "insert", "-u", "x", "--series", "one"}).code, 2);
    EXPECT_EQ(vlq.run({"command", "insert", "-u", "x", "--encoding", "ebcdic"}).code, 2);
    EXPECT_EQ(vlq.run({"command", "insert", "-u", "Ж"}).code, 2);
    EXPECT_EQ(vlq.terminal.prompts, 0);
}

}  // namespace
}  // namespace dvk::cli
