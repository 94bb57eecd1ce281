// The server package's postinst on an upgrade, run as dpkg would run it but on a root of its
// own ($DPKG_ROOT) with systemctl, runuser and the user tools stubbed on PATH: a database of
// an older schema is backed up beside itself and upgraded before the service starts again;
// when it cannot be, the service stays stopped and the script says what to run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "TempDir.h"
#include "TestData.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Sqlite.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as an empty string, so a missing call log shows up as a
// failed search in the test.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of its statement, so the script is complete on disk
// before it is made executable and run.
void writeScript(const fs::path& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
}

// Each test gets its own root, stubs and call log under one temporary folder. The paths are built
// from dir and root, so those two must stay declared before the members that use them.
class PackageScript : public ::testing::Test {
protected:
    dvk::testsupport::TempDir dir;
    fs::path root = dir.file("root");
    fs::path stubs = dir.file("stubs");
    fs::path calls = dir.file("systemctl-calls");
    fs::path database = root / "var/lib/velquora/velquora.db";

    void SetUp() override
    {
        // The existence of run/systemd/system is the usual sign that systemd is running.
        for (const char* folder : {"usr/sbin", "etc/velquora", "var/lib/velquora", "run/systemd/system"})
            fs::create_directories(root / folder);
        // The program inside the root is the server that was just built, so the upgrade in these
        // tests is a real one.
        fs::create_symlink(DVK_VLQSERVER, root / "usr/sbin/vlqserver");
        // Names the database as an installed system would, without the root in front; the file
        // itself lies at the same path below root.
        std::ofstream(root / "etc/velquora/vlqserver.conf")
            << "# as shipped\ndatabase = \"/var/lib/velquora/velquora.db\"\n";
        fs::create_directories(stubs);
        // Appends one line of arguments per call, which keeps the order of stop and restart for
        // the tests to compare.
        writeScript(stubs / "systemctl", "echo \"$*\" >> '" + calls.string() + "'\nexit 0\n");
        // Drops everything up to and including "--" and runs the rest as the current user:
        // "runuser -u velquora -- vlqserver upgrade" becomes "vlqserver upgrade".
        writeScript(stubs / "runuser", "while [ \"$1\" != -- ]; do shift; done\nshift\nexec \"$@\"\n");
        for (const char* tool : {"getent", "adduser", "chown"}) writeScript(stubs / tool, "exit 0\n");

        // A database exactly as the first schema version left it.
        std::ifstream file(dvk::testsupport::testData("schema/sqlite-v1.sql"));
        std::stringstream sql;
        sql << file.rdbuf();
        // Closed when SetUp returns, so the script finds the database without another connection
        // on it.
        velquora::store::sqlite::Connection connection(database.string(),
                                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        connection.exec(sql.str().c_str());
    }

    // The stubs come first on PATH and hide the system's own tools; PATH must be set in the test's
    // environment. The arguments are those dpkg passes on an upgrade: "configure" and the version
    // configured before, which returns in the backup's name.
    int postinst(std::string* output)
    {
        const std::string path = stubs.string() + ":" + std::getenv("PATH");
        return dvk::testsupport::runProgram(
            {"/bin/sh", std::string(DVK_SOURCE_DIR) + "/packaging/debian/velquora-server/postinst",
             "configure", "0.2.0"},
            output, {{"DPKG_ROOT", root.string()}, {"PATH", path}});
    }

    // Opened read-only, so looking at a schema version can neither create the file nor change it.
    static int schemaOf(const fs::path& path)
    {
        velquora::store::sqlite::Connection connection(path.string(), SQLITE_OPEN_READONLY);
        velquora::store::sqlite::Statement version(connection, "PRAGMA user_version");
        version.step();
        return static_cast<int>(version.integer(0));
    }

    int vlqserver(const std::vector<std::string>& args, std::string* output)
    {
        std::vector<std::string> argv{DVK_VLQSERVER};
        argv.insert(argv.end(), args.begin(), args.end());
        return dvk::testsupport::runProgram(argv, output);
    }
};

TEST_F(PackageScript, AnUpgradeBacksUpAndUpgradesTheDatabaseBeforeTheServiceStartsAgain)
{
    std::string output;
    ASSERT_EQ(postinst(&output), 0) << output;
    EXPECT_THAT(output, HasSubstr("is upgraded"));

    EXPECT_EQ(schemaOf(database), velquora::store::kSchemaVersion);
    const fs::path copy = database.string() + ".before-upgrade-from-0.2.0";
    ASSERT_TRUE(fs::exists(copy)) << output;
    EXPECT_EQ(schemaOf(copy), 1) << "the copy is the database from before";
    std::string said;
    EXPECT_EQ(vlqserver({"company", "list", "--database", database.string()}, &said), 0) << said;
    EXPECT_THAT(said, HasSubstr("ALPHA")) << "the upgraded database keeps its rows";

    const std::string systemctl = readAll(calls);
    // "restart" does not contain "stop", so the two searches cannot find the same call, and
    // comparing positions gives their order.
    const auto stop = systemctl.find("stop velquora-server.service");
    const auto restart = systemctl.find("restart velquora-server.service");
    ASSERT_NE(stop, std::string::npos) << systemctl;
    EXPECT_NE(restart, std::string::npos) << systemctl;
    EXPECT_LT(stop, restart);

    // A second run meets a database that already has the current schema and must succeed as well.
    output.clear();
    EXPECT_EQ(postinst(&output), 0) << "run again: " << output;
}

TEST_F(PackageScript, ADatabaseThatCannotBeUpgradedLeavesTheServiceStoppedAndSaysWhatToRun)
{
    // Replaces the database with plain text, which SQLite refuses to open as one.
    std::ofstream(database, std::ios::trunc) << "not a database at all, but a file of the same name\n";
    std::string output;
    // The script still exits with 0, so a failed upgrade shows in its output and in the stopped
    // service, not in its status.
    ASSERT_EQ(postinst(&output), 0) << output;
    EXPECT_THAT(output, HasSubstr("The service stays stopped"));
    // The command shown has the path without the test's root, as the operator would type it.
    EXPECT_THAT(
        output,
        HasSubstr("runuser -u velquora -- vlqserver upgrade --database /var/lib/velquora/velquora.db"));
    const std::string systemctl = readAll(calls);
    EXPECT_THAT(systemctl, HasSubstr("stop velquora-server.service"));
    EXPECT_THAT(systemctl, Not(HasSubstr("restart")));
    // The check before this one does not catch a plain "start", so that call is ruled out
    // separately.
    EXPECT_THAT(systemctl, Not(HasSubstr("start velquora-server.service\n")));
}

}  // namespace
