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

// pipedFile: a file whose bytes reach standard input through a pipe (no size, no seeking).
ProcessResult runShell(const std::string& arguments, const std::string& pipedFile = {})
{
    const dvk::testsupport::TempDir scratch;
    const std::string errPath = scratch.file("vlq-program-stderr");
    // stdin from /dev/null: never a terminal, so no prompt can hang the test.
    const std::string input = pipedFile.empty() ? " </dev/null" : "";
    const std::string command = (pipedFile.empty() ? "" : "cat '" + pipedFile + "' | ") + "VLQ_PASSWORD= '" +
                                std::string(VLQ_PROGRAM) + "' " + arguments + input + " 2>'" + errPath + "'";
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

// Packets of megabytes come in blocks, from a file or a pipe, and the rows go out in blocks:
// nothing may be lost or repeated where a block ends.
TEST(VlqProgram, PacketsOfMegabytesPassWholeFromAFileAndFromAPipe)
{
    const dvk::testsupport::TempDir scratch;
    const std::string path = scratch.file("large.xml");
    std::string packet =
        "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"ID\" fieldtype=\"i4\"/><FIELD attrname=\"NAME\" fieldtype=\"string\" "
        "WIDTH=\"40\"/>"
        "</FIELDS><PARAMS/></METADATA><ROWDATA>";
    std::string csv = "ID,NAME\n";
    constexpr int kRows = 60000;  // about 4 MB of packet, 2 MB of rows
    for (int i = 1; i <= kRows; ++i) {
        const std::string id = std::to_string(i);
        packet += "<ROW ID=\"" + id + "\" NAME=\"Customer &quot;" + id + "&quot;, Athens\"/>";
        csv += id + ",\"Customer \"\"" + id + "\"\", Athens\"\n";
    }
    packet += "</ROWDATA></DATAPACKET>";
    std::ofstream(path, std::ios::binary) << packet;
    for (const bool piped : {false, true}) {
        SCOPED_TRACE(piped ? "through a pipe" : "from the file");
        const std::string source = piped ? "-" : "'" + path + "'";
        const std::string pipedFile = piped ? path : std::string();
        const ProcessResult asItCame = runShell("packet " + source + " --format packet", pipedFile);
        EXPECT_EQ(asItCame.status, 0) << asItCame.err;
        EXPECT_TRUE(asItCame.out == packet) << asItCame.out.size() << " bytes of " << packet.size();
        const ProcessResult rows = runShell("packet " + source + " --format csv", pipedFile);
        EXPECT_EQ(rows.status, 0) << rows.err;
        EXPECT_TRUE(rows.out == csv) << rows.out.size() << " bytes of " << csv.size();
    }
}

}  // namespace
