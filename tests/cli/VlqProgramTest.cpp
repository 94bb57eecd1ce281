// The real program in a real process: what main() wires (streams, exit status) and the
// figures a user checks from the shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "TempDir.h"

namespace {

struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

ProcessResult runShell(const std::string& arguments)
{
    const dvk::testsupport::TempDir scratch;
    const std::string errPath = scratch.file("vlq-program-stderr");
    // stdin from /dev/null: never a terminal, so no prompt can hang the test.
    const std::string command =
        "VLQ_PASSWORD= '" + std::string(VLQ_PROGRAM) + "' " + arguments + " </dev/null 2>'" + errPath + "'";
    ProcessResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int wait = pclose(pipe);
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    std::ifstream err(errPath, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return r;
}

TEST(VlqProgram, ExitStatusAndExactOutput)
{
    struct Row {
        const char* name;
        std::string arguments;
        int status;
        size_t outBytes;
        bool errEmpty;
    };
    const Row rows[] = {
        {"general parameters with empty credentials", "command genparams -u ''", 0, 135, true},
        {"new record with empty credentials", "command newrec -u ''", 0, 158, true},
        {"insert with empty texts and ids 0", "command insert -u ''", 0, 451, true},
        {"usage error", "command genparams", 2, 0, false},
        {"no subcommand", "", 2, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult r = runShell(row.arguments);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out.size(), row.outBytes);
        EXPECT_EQ(r.err.empty(), row.errEmpty) << r.err;
    }
}

TEST(VlqProgram, VersionAndHelpGoToStandardOutput)
{
    const ProcessResult version = runShell("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("vlq ")) << version.out;
    const ProcessResult help = runShell("command --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
