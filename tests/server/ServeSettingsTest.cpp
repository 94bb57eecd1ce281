// vlqserver serve's settings: the file, the flags over it, and the errors that name the
// file and line; and what serve refuses before it listens.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "TempDir.h"
#include "TempStore.h"
#include "server/engine/Cores.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/ServeCommand.h"
#include "server/vlqserver/ServeSettings.h"
#include "server/vlqserver/ServerLimits.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {
namespace {

using ::testing::HasSubstr;

class ServeSettingsTest : public ::testing::Test {
protected:
    // Must stay above the two paths, because members are initialised in the order they are
    // declared and both paths are made from dir.
    dvk::testsupport::TempDir dir;
    std::string file = dir.file("vlqserver.conf");
    // No test writes this file. Passed as the default settings file it stands for a machine that
    // has none, so a real one on the test machine is not read.
    std::string absent = dir.file("absent.conf");

    // Replaces the whole content on each call. The stream is a temporary that closes at the end of
    // the statement, so the text is in the file before the settings are read.
    void write(const std::string& text) { std::ofstream(file) << text; }

    // The error text of reading these settings, or "" when they are accepted.
    std::string errorOf(const std::vector<std::string>& args)
    {
        // Catches the base exception type, so mistakes in the file and mistakes in the flags both
        // come back as text. A row that expects an error fails when it gets the empty string.
        try {
            readServeSettings(args, absent);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(ServeSettingsTest, TheFileSetsEverythingAndFlagsWin)
{
    // The values are chosen to differ from the defaults, such as port 9000 against 8444 and 500
    // rows against 100,000, so a key that was skipped cannot pass unseen.
    write(
        "# a comment\n"
        "database = /srv/velquora.db\n"
        "listen = :9000\n"
        "tls-cert = /etc/c.pem\n"
        "tls-key = /etc/k.pem\n"
        "query-time-limit = 2.5\n"
        "query-row-limit = 500\n"
        "query-byte-limit = 4096\n"
        "log-level = warn\n"
        "log-format = json\n"
        "metrics = off\n"
        "threads = 3\n"
        "body-limit = 2048\n"
        "reconnect-first-wait = 0.25\n"
        "reconnect-longest-wait = 5\n");
    const ServeSettings fromFile = readServeSettings({"--config", file}, absent);
    EXPECT_EQ(fromFile.settingsFile, file);
    EXPECT_EQ(fromFile.database, "/srv/velquora.db");
    // An address left out before the colon means all interfaces; with no listen setting at all the
    // server stays on 127.0.0.1.
    EXPECT_EQ(fromFile.server.host, "0.0.0.0");
    EXPECT_EQ(fromFile.server.port, 9000);
    // An assertion that stops the test, as the next line dereferences tls.
    ASSERT_TRUE(fromFile.server.tls);
    EXPECT_EQ(fromFile.server.tls->privateKey, "/etc/k.pem");
    // Seconds may have a fraction and are kept as milliseconds: 2.5 becomes 2500, and the first
    // reconnect wait of 0.25 becomes 250.
    EXPECT_EQ(fromFile.engine.queryTimeLimit, std::chrono::milliseconds(2500));
    EXPECT_EQ(fromFile.engine.queryRowLimit, 500u);
    EXPECT_EQ(fromFile.engine.queryByteLimit, 4096u);
    EXPECT_EQ(fromFile.logLevel, http::LogLevel::Warn);
    EXPECT_EQ(fromFile.logFormat, http::LogFormat::Json);
    EXPECT_FALSE(fromFile.metrics);
    EXPECT_EQ(fromFile.server.workers, 3u);
    EXPECT_EQ(fromFile.server.bodyLimit, 2048u);
    EXPECT_EQ(fromFile.reconnect.first, std::chrono::milliseconds(250));
    EXPECT_EQ(fromFile.reconnect.longest, std::chrono::milliseconds(5000));

    // The same file is read again with three of its settings also given as flags; metrics goes
    // from off back to on, so a flag can undo the file as well as add to it.
    const ServeSettings flags = readServeSettings(
        {"--config", file, "--database", "other.db", "--listen", "127.0.0.1:9100", "--metrics", "on"},
        absent);
    EXPECT_EQ(flags.database, "other.db");
    EXPECT_EQ(flags.server.host, "127.0.0.1");
    EXPECT_EQ(flags.server.port, 9100);
    EXPECT_TRUE(flags.metrics);
    EXPECT_EQ(flags.engine.queryRowLimit, 500u) << "the file still sets what no flag names";
}

TEST_F(ServeSettingsTest, WithoutAFileTodaysDefaultsHold)
{
    const ServeSettings settings = readServeSettings({"--database", "x.db"}, absent);
    EXPECT_TRUE(settings.settingsFile.empty());
    EXPECT_EQ(settings.server.host, "127.0.0.1");
    EXPECT_EQ(settings.server.port, 8444);
    EXPECT_EQ(settings.engine.queryTimeLimit, std::chrono::seconds(10));
    EXPECT_EQ(settings.engine.queryRowLimit, 100'000u);
    EXPECT_EQ(settings.logLevel, http::LogLevel::Info);
    EXPECT_TRUE(settings.metrics);

    // The same kind of file is now passed as the default path, with no flags: the database it
    // names is enough to start from.
    write("database = from-default.db\n");
    EXPECT_EQ(readServeSettings({}, file).database, "from-default.db")
        << "the default file is read when present";
}

// Hashing holds a worker: at most half the workers hash at once, whatever was asked for;
// those waiting for a turn are not cut, so a burst of logins waits rather than being refused.
TEST(LoginChecks, HashOnAtMostHalfTheWorkers)
{
    // Half of 4 workers is 2, so a wish for 8 becomes 2, while 2 wished for among 16 workers stays
    // 2. Half of a single worker would round down to 0, and nobody could log in, so 1 is the
    // least. With 0 asked for, a machine of 4 usable cores gives 4 and one of 32 gives 8, half of
    // the 16 workers.
    struct Row {
        const char* name;
        unsigned workers;
        std::size_t atOnce;          // asked for (0: one per usable core)
        std::size_t expectedAtOnce;  // what the engine gets
    };
    const Row rows[] = {
        {"asked for more than half", 4, 8, 2},
        {"asked for less than half", 16, 2, 2},
        {"exactly half", 16, 8, 8},
        {"a single worker still hashes", 1, 2, 1},
        {"by default the usable cores, within half", 16, 0, std::min<std::size_t>(8, engine::usableCores())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine::EngineOptions asked;
        asked.loginChecksAtOnce = row.atOnce;
        // A value to recognise on the way out: the limit may change how many hash at once, but not
        // how many may wait.
        asked.loginChecksWaiting = 64;
        const engine::EngineOptions given = loginChecksWithin(asked, row.workers);
        EXPECT_EQ(given.loginChecksAtOnce, row.expectedAtOnce);
        EXPECT_EQ(given.loginChecksWaiting, 64u);
    }
}

TEST_F(ServeSettingsTest, BadLinesAndFlagsAreNamed)
{
    struct Row {
        const char* name;
        const char* text;  // the file; nullptr: no --config
        std::vector<std::string> flags;
        // A text that starts with a colon goes on from the file's name, so such a row is also
        // checked for the path. The half TLS pair has no line number, since the mistake is in what
        // the file lacks.
        const char* expected;
    } rows[] = {
        {"unknown key", "database = a.db\nlistne = :80\n", {}, ":2: unknown key 'listne'"},
        {"bad listen", "database = a.db\n\nlisten = :http\n", {}, ":3: listen takes ADDR:PORT"},
        {"bad level", "log-level = loud\n", {"--database", "a.db"}, ":1: log-level takes error, warn"},
        {"bad number",
         "query-row-limit = -1\n",
         {"--database", "a.db"},
         ":1: query-row-limit takes a whole number"},
        {"zero seconds",
         "query-time-limit = 0\n",
         {"--database", "a.db"},
         ":1: query-time-limit takes seconds"},
        {"not a setting line", "database a.db\n", {}, ":1: expected 'key = value'"},
        {"bad flag", nullptr, {"--database", "a.db", "--metrics", "maybe"}, "--metrics takes on or off"},
        {"no database", nullptr, {}, "--database is required"},
        {"half a TLS pair", "database = a.db\ntls-cert = c.pem\n", {}, "tls-cert and tls-key go together"},
        {"a missing --config",
         nullptr,
         {"--config", "/nonexistent/v.conf", "--database", "a.db"},
         "Cannot read the settings file /nonexistent/v.conf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.flags;
        if (row.text != nullptr) {
            write(row.text);
            // Put in front of the row's own flags, as a pair of flag and value.
            args.insert(args.begin(), {"--config", file});
        }
        const std::string error = errorOf(args);
        EXPECT_THAT(error, HasSubstr(row.expected));
        if (row.text != nullptr && row.expected[0] == ':') {
            EXPECT_THAT(error, HasSubstr(file + ":"));
        }
    }
}

// What sits at the settings path is read only when it is a regular file, its size checked
// first: a FIFO hung the start (and a reload, and SIGTERM behind it), /dev/zero took all memory.
TEST_F(ServeSettingsTest, OnlyARegularFileOfBoundedSizeIsRead)
{
    const std::string fifo = dir.file("fifo.conf");
    // Opening a FIFO to read waits until someone opens it to write, and nobody does here, so a
    // reader that opened it the plain way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = dir.file("large.conf");
    // One byte over the limit, 1,048,577 in all, and a single comment line if it were read: only
    // the size can be the reason for the refusal.
    std::ofstream(large) << std::string((1 << 20) + 1, '#');
    struct Row {
        const char* name;
        std::string path;
        const char* expected;
    };
    // The device needs the check of the file's type, because it reports a size of 0 and would slip
    // past a limit on size alone.
    const Row rows[] = {
        {"a FIFO", fifo, "is not a regular file"},
        {"a device that never ends", "/dev/zero", "is not a regular file"},
        {"over 1 MiB", large, "is larger than 1 MiB"},
        {"a folder", dir.path(), "is a folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(errorOf({"--config", row.path, "--database", "a.db"}), HasSubstr(row.expected));
    }
}

TEST_F(ServeSettingsTest, EveryMistakeOfTheFileIsNamedAtOnce)
{
    write("database = a.db\nlisten = :http\nmetrics = maybe\nlistne = :80\n");
    try {
        readServeSettings({"--config", file}, absent);
        FAIL() << "a file with mistakes was accepted";
    } catch (const SettingsFileError& e) {
        // ElementsAre asks for exactly these three, in the order of the file.
        EXPECT_THAT(e.mistakes(), ::testing::ElementsAre(HasSubstr(file + ":2: listen takes"),
                                                         HasSubstr(file + ":3: metrics takes"),
                                                         HasSubstr(file + ":4: unknown key 'listne'")));
    }
}

TEST_F(ServeSettingsTest, CheckConfigListsMistakesAndUnreadableFiles)
{
    // A real database is needed, since the check looks beyond the text of the settings to whether
    // the files they name can be read.
    dvk::testsupport::TempStore store;
    struct Row {
        const char* name;
        std::string text;
        // 0 when the settings can be used and 2 when something is wrong, whether in a line of the
        // file or in a file it names.
        int status;
        std::vector<std::string> said;  // on standard error (or out for status 0)
    } rows[] = {
        {"usable", "database = " + store.path() + "\n", 0, {"the settings are usable"}},
        {"two mistakes",
         "database = " + store.path() + "\nlog-level = loud\n\nthreads = none\n",
         2,
         {file + ":2: log-level takes", file + ":4: threads takes"}},
        {"a database that is not there",
         "database = " + dir.file("nothing.db") + "\n",
         2,
         {"nothing.db cannot be read: No such file or directory (create it with vlqserver init)"}},
        {"a TLS pair that is not there",
         "database = " + store.path() + "\ntls-cert = " + dir.file("c.pem") +
             "\ntls-key = " + dir.file("k.pem") + "\n",
         2,
         {"tls-cert " + dir.file("c.pem") + " cannot be read",
          "tls-key " + dir.file("k.pem") + " cannot be read"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write(row.text);
        std::ostringstream out, err;
        // The error stream is printed on a mismatch, so an unexpected 2 explains itself. Where a
        // row lists two texts both must be there: the check goes on after the first mistake and
        // after the first missing file.
        EXPECT_EQ(runCheckConfig({"--config", file}, out, err), row.status) << err.str();
        for (const std::string& text : row.said)
            EXPECT_THAT(row.status == 0 ? out.str() : err.str(), HasSubstr(text));
    }
}

TEST_F(ServeSettingsTest, AdministrationCommandsTakeTheDatabaseFromTheSettings)
{
    dvk::testsupport::TempStore store;
    write("database = " + store.path() + "\n");
    std::ostringstream out;
    // The command gets no --database, so it can only have found the store through the settings
    // file.
    EXPECT_EQ(runCompany({"list", "--config", file}, out), 0);
    EXPECT_THAT(out.str(), HasSubstr("1"));
    // Here the file is given as the default path and not as a flag; further down the same call
    // with a default that does not exist is a usage error.
    EXPECT_EQ(databaseOf(Arguments({}, {"database", "config"}, {}), file), store.path())
        << "the default file serves when no --config is given";
    EXPECT_EQ(
        databaseOf(Arguments({"--database", "x.db", "--config", file}, {"database", "config"}, {}), file),
        "x.db")
        << "--database wins";
    EXPECT_THROW(databaseOf(Arguments({}, {"database", "config"}, {}), absent), UsageError);
    // The database line is still good, yet the whole file is refused for its listen line, so an
    // administration command does not work from settings that serve would reject.
    write("database = " + store.path() + "\nlisten = nowhere:\n");
    EXPECT_THROW(databaseOf(Arguments({"--config", file}, {"database", "config"}, {}), absent),
                 SettingsFileError)
        << "a file serve would refuse is refused here too";
}

TEST_F(ServeSettingsTest, ServeRefusesADatabaseOfAnotherVersionBeforeListening)
{
    dvk::testsupport::TempStore temp;
    const std::string copy = dir.file("newer.db");
    // The version is changed in a copy, which leaves the fixture's own store as it was made.
    std::filesystem::copy_file(temp.path(), copy);
    // SQLite keeps user_version in the database file itself. The connection is a temporary and
    // closes at the end of the statement, so the change is complete before serve opens the file.
    store::sqlite::Connection(copy, SQLITE_OPEN_READWRITE).exec("PRAGMA user_version = 99");
    std::ostringstream err;
    try {
        // Port 1 is one an ordinary user can normally not bind on Linux. If serve tried to listen
        // before it checked the version, the error would be about the port and the texts below
        // would not be found.
        runServe({"--database", copy, "--listen", "127.0.0.1:1"}, err);
        ADD_FAILURE() << "served";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version 99"));
        // The message must give both numbers, the one found in the file and the one this program
        // works with, so the reader can tell which of the two is newer.
        EXPECT_THAT(e.what(), HasSubstr("(version " + std::to_string(store::kSchemaVersion) + ")"));
    }
}

}  // namespace
}  // namespace velquora::vlqserver

namespace velquora::vlqserver {
namespace {

// Reads from the source tree, not from an installed copy. A file that cannot be opened gives an
// empty text and no error, so the callers check that they found something.
std::string sourceFile(const std::string& path)
{
    std::ifstream in(std::string(DVK_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> flagsIn(const std::string& text)
{
    std::set<std::string> flags;
    // Kept in a variable of its own because the iterator refers to the expression while it runs; a
    // temporary would be gone too early.
    const std::regex flag("--[a-z][a-z0-9-]*");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), flag); it != std::sregex_iterator(); ++it)
        flags.insert(it->str());
    return flags;
}

// The flags the usage text lists, one a line (not those its explanations mention).
std::set<std::string> flagsOfUsage(const std::string& usage)
{
    std::set<std::string> flags;
    // Only a line that starts with two blanks and two dashes lists a flag. In a line such as "
    // --listen ADDR:PORT" the next blank is at 10, so 10 - 2 = 8 characters are taken from
    // position 2, which gives --listen without its value.
    std::istringstream lines(usage);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("  --", 0) == 0) flags.insert(line.substr(2, line.find(' ', 2) - 2));
    return flags;
}

// Each name gets a blank in front, so the list can follow straight on the word lacks or offers in
// the messages below.
std::string listed(const std::set<std::string>& names)
{
    std::string text;
    for (const auto& name : names) text += " " + name;
    return text;
}

// The hand-kept lists of serve's settings, checked against its one table of them: the bash
// completion offers every setting and no other, and the example settings file names only
// settings (a key there that is no setting would stop a server that uncomments it).
TEST(ServeSettings, HandKeptListsFollowTheTableOfSettings)
{
    const std::set<std::string> table = flagsOfUsage(serveSettingsUsage());
    // If the layout of the usage text changed and no flags were recognised, the test stops here
    // and not with a long list of unknown settings.
    ASSERT_GT(table.size(), 10u);

    const std::string completion = sourceFile("packaging/completion/vlqserver");
    const std::size_t from = completion.find("local serve=\"");
    ASSERT_NE(from, std::string::npos) << "the completion keeps serve's settings in one list";
    // 13 is the length of the text searched for, opening quote included, so this search starts
    // inside the list and finds the quote that closes it.
    const std::size_t to = completion.find('"', from + 13);
    std::set<std::string> offered = flagsIn(completion.substr(from, to - from));
    offered.erase("--config");  // the file of settings, not a setting
    // Both directions are compared: a setting the completion lacks and one it offers that does not
    // exist. set_difference needs sorted input, which std::set gives.
    std::set<std::string> missing, unknown;
    std::set_difference(table.begin(), table.end(), offered.begin(), offered.end(),
                        std::inserter(missing, missing.end()));
    std::set_difference(offered.begin(), offered.end(), table.begin(), table.end(),
                        std::inserter(unknown, unknown.end()));
    EXPECT_TRUE(missing.empty()) << "packaging/completion/vlqserver lacks" << listed(missing);
    EXPECT_TRUE(unknown.empty()) << "packaging/completion/vlqserver offers" << listed(unknown);
    for (const char* script : {"packaging/completion/vlqserver", "packaging/completion/vlq"}) {
        // The -n option makes bash read the script for syntax without running it, so the check has
        // no effect on the machine, but bash must be installed.
        const std::string check = "bash -n '" + std::string(DVK_SOURCE_DIR) + "/" + script + "'";
        EXPECT_EQ(std::system(check.c_str()), 0) << script << " is no valid bash";
    }

    std::istringstream example(sourceFile("etc/vlqserver.conf"));
    // Matches a setting in force as well as one commented out, such as "listen = :80", "#listen =
    // :80" and "# listen = :80". A comment in prose does not match unless its first word is
    // followed by an equals sign.
    const std::regex key(R"(^#? ?([a-z][a-z0-9-]*) = .*)");
    std::string line;
    int keys = 0;
    // The number is raised in the loop's head, so lines skipped by continue are counted too and
    // the message gives the true line.
    for (int number = 1; std::getline(example, line); ++number) {
        std::smatch match;
        if (!std::regex_match(line, match, key)) continue;
        ++keys;
        // The file writes a key without dashes and the table holds flags, so the dashes are added
        // before the lookup.
        EXPECT_EQ(table.count("--" + match[1].str()), 1u)
            << "etc/vlqserver.conf:" << number << ": '" << match[1] << "' is no setting";
    }
    // Without this a missing file, or one whose layout no longer matches the expression, would
    // pass with nothing checked.
    EXPECT_GT(keys, 10);
}

}  // namespace
}  // namespace velquora::vlqserver
