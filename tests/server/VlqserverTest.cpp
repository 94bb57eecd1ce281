// vlqserver init and user: what they create, and what they refuse.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "TempStore.h"
#include "server/engine/Engine.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {
namespace {

using ::testing::HasSubstr;

// Calls the subcommands as functions on a database in a temporary folder and judges them by their
// result or exception, by the text they print and by logging in afterwards. The helpers add the
// --database option, feed the password from a string and open an engine on the same file. Every
// test has to run init before it adds users or logs in. The output streams live as long as the
// test, so text from earlier calls stays in them and is searched for parts, not compared whole.
class VlqserverTest : public ::testing::Test {
protected:
    // The demo password is the setting's default here, whatever the developer's shell says.
    void SetUp() override { unsetenv("VLQ_DEMO_PASSWORD"); }

    // Must stay above path, whose initial value is built from it.
    dvk::testsupport::TempDir dir;
    std::string path = dir.file("server.db");
    std::ostringstream out, err;

    int init(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"--database", path});
        return runInit(args, out, err);
    }

    int user(const std::vector<std::string>& args, const std::string& input)
    {
        std::istringstream in(input);
        // Prompts go to a stream of their own, so they do not mix with the output the tests look
        // at.
        std::ostringstream prompts;
        StreamPasswordInput passwords(in, prompts, false);
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--database", path});
        return runUser(all, passwords, out);
    }

    // Opens a new engine for every call, so the answer reflects what the subcommands have written
    // to the file. It returns rows or the text of the refusal.
    std::string login(const std::string& name, const std::string& password)
    {
        auto engine = dvk::testsupport::openSqliteEngine(path, dvk::testsupport::testEngineOptions());
        return engine->query("SELECT COUNT(*) FROM CUSTOMER", engine::Credentials{name, password});
    }
};

TEST_F(VlqserverTest, InitWithDemoDataSizesTheFirstCompany)
{
    ASSERT_EQ(init({"--demo", "--customers", "120", "--items", "7"}), 0);
    EXPECT_THAT(out.str(), HasSubstr("120 customers and 7 items"));
    EXPECT_THAT(err.str(), HasSubstr("well-known password"));
    EXPECT_THAT(login("demo", "demo"), HasSubstr("<ROW"));
    // Tables that already exist give exit code 1 and a message on err, whereas a wrong command
    // line throws UsageError.
    EXPECT_EQ(init({}), 1) << "a second init changes nothing";
    EXPECT_THAT(err.str(), HasSubstr("already has its tables"));
}

TEST_F(VlqserverTest, InitWithoutDemoHasNoUsers)
{
    ASSERT_EQ(init({}), 0);
    EXPECT_EQ(login("demo", "demo"), "Invalid user name or password");
}

TEST_F(VlqserverTest, UsersAreAddedAndChangedWithPasswordsFromInput)
{
    ASSERT_EQ(init({"--demo"}), 0);
    ASSERT_EQ(user({"add", "Ελένη", "--company", "2"}, "ελένη-12\n"), 0);
    EXPECT_THAT(login("Ελένη", "ελένη-12"), HasSubstr("<ROW"));
    // The input ends in a carriage return and a line feed, and the login with changed-1 shows that
    // neither became part of the password.
    ASSERT_EQ(user({"passwd", "demo"}, "changed-1\r\n"), 0);
    EXPECT_EQ(login("demo", "demo"), "Invalid user name or password");
    EXPECT_THAT(login("demo", "changed-1"), HasSubstr("<ROW"));
}

TEST_F(VlqserverTest, TheShortestPasswordIsASettingOfTheFile)
{
    ASSERT_EQ(init({"--demo"}), 0);
    const std::string settings = dir.file("vlqserver.conf");
    std::ofstream(settings) << "database = " << path << "\nmin-password-length = 12\n";
    // The password has 11 characters: enough for the usual minimum of 8, too few for the 12 set in
    // the file. The next one has exactly 12 and is accepted.
    EXPECT_THROW(user({"add", "eve", "--company", "1", "--config", settings}, "eleven-char\n"),
                 std::runtime_error);
    EXPECT_EQ(user({"add", "eve", "--company", "1", "--config", settings}, "twelve-chars\n"), 0);
    EXPECT_THAT(login("eve", "twelve-chars"), HasSubstr("<ROW"));
}

TEST_F(VlqserverTest, RefusedCommandLinesAndInputs)
{
    ASSERT_EQ(init({"--demo"}), 0);
    // usage tells a wrong command line, which must throw UsageError, from a well-formed one whose
    // values are refused. Length is counted in characters: ελένη-1 has 7 and is refused, although
    // it takes 12 bytes in UTF-8.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        const char* expected;
        bool usage;
    } rows[] = {
        {"password on the command line",
         {"add", "eve", "--company", "1", "--password", "x"},
         "",
         "--password",
         true},
        {"no company", {"add", "eve"}, "secret-pw\n", "needs --company", true},
        {"company not a number", {"add", "eve", "--company", "one"}, "secret-pw\n", "whole number", true},
        {"unknown verb", {"delete", "demo"}, "", "'add NAME', 'passwd NAME'", true},
        {"company that does not exist",
         {"add", "eve", "--company", "9"},
         "secret-pw\n",
         "no company 9",
         false},
        {"name taken", {"add", "demo", "--company", "1"}, "secret-pw\n", "already exists", false},
        {"empty password", {"add", "eve", "--company", "1"}, "\n", "must not be empty", false},
        {"no input at all", {"add", "eve", "--company", "1"}, "", "No password was given", false},
        {"name with a control character",
         {"add", "e\tve", "--company", "1"},
         "secret-pw\n",
         "control",
         false},
        {"name too long",
         {"add", std::string(66, 'x'), "--company", "1"},
         "secret-pw\n",
         "at most 65",
         false},
        // HTTP Basic ends the name at the colon: such a user could never log in over the network.
        {"name with a colon", {"add", "a:b", "--company", "1"}, "secret-pw\n", "colon", false},
        {"unknown user", {"passwd", "nobody"}, "secret-pw\n", "no user nobody", false},
        {"a password of seven characters",
         {"add", "eve", "--company", "1"},
         "ελένη-1\n",
         "at least 8 characters",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            user(row.args, row.input);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // A wrong command line must arrive in this handler and a refused value in the next
            // one. The flag makes the row fail if it lands in the other.
            EXPECT_TRUE(row.usage);
            EXPECT_THAT(e.what(), HasSubstr(row.expected));
        } catch (const std::exception& e) {
            EXPECT_FALSE(row.usage);
            EXPECT_THAT(e.what(), HasSubstr(row.expected));
        }
    }
    // Many rows tried to add eve with this password, so a user left behind by any refusal would be
    // able to log in here. The refused add of demo must not have changed that user's password
    // either.
    EXPECT_EQ(login("eve", "secret-pw"), "Invalid user name or password");
    EXPECT_THAT(login("demo", "demo"), HasSubstr("<ROW"));
}

TEST_F(VlqserverTest, ARestoreRunAsRootBelongsToTheOwnerOfItsFolder)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file away";
    ASSERT_EQ(init({"--demo"}), 0);
    const std::string copy = dir.file("copy.db");
    ASSERT_EQ(runBackup({"--database", path, copy}, out), 0);
    const std::string folder = dir.file("service");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    constexpr uid_t kNobody = 65534;
    // The folder now belongs to another user than the one running the restore, so a file that
    // simply kept its creator as owner would fail the check below.
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    const std::string restored = folder + "/velquora.db";
    ASSERT_EQ(runRestore({copy, "--database", restored}, out), 0);
    struct stat file {};
    ASSERT_EQ(stat(restored.c_str(), &file), 0);
    EXPECT_EQ(file.st_uid, kNobody) << "the service could not open a database root kept";
    EXPECT_THAT(out.str(), HasSubstr("now belongs to the owner of its folder"));
}

// The database holds password hashes: private whatever the umask, also when it was not.
TEST_F(VlqserverTest, InitMakesFoldersAndFilePrivateWhateverTheUmask)
{
    // With a umask of 0 the system takes no permission bits away, so the modes seen below come
    // from init alone. The umask belongs to the whole process, hence the destructor that puts it
    // back.
    struct UmaskGuard {
        mode_t old = ::umask(0);
        ~UmaskGuard() { ::umask(old); }
    } open;
    auto mode = [](const std::string& file) {
        struct stat status {};
        EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
        // The mask also keeps the set-user, set-group and sticky bits, so none of them may be set
        // either.
        return status.st_mode & 07777;
    };
    // Neither folder exists yet, so init has to create both.
    path = dir.file("new/deeper/server.db");
    ASSERT_EQ(init({}), 0);
    EXPECT_EQ(mode(dir.file("new")), 0700u);
    EXPECT_EQ(mode(dir.file("new/deeper")), 0700u);
    EXPECT_EQ(mode(path), 0600u);
    // Files that init creates itself are private from the start and need no notice.
    EXPECT_EQ(err.str(), "");

    path = dir.file("existing.db");
    {
        std::ofstream(path) << "";
    }
    // The mode is set explicitly so that the file is readable by others before init runs. An empty
    // file counts as a database without tables, and init fills it.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(init({"--demo"}), 0);
    EXPECT_EQ(mode(path), 0600u);
    EXPECT_THAT(err.str(), HasSubstr("readable by its owner only"));
}

TEST_F(VlqserverTest, InitRefusesVolumesWithoutDemoAndBadNumbers)
{
    // Volumes need --demo, a count must be above zero, and a stray word is refused.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--customers", "10"}, {"--demo", "--items", "0"}, {"--demo", "--items", "-3"}, {"extra"}}) {
        EXPECT_THROW(init(args), UsageError);
    }
    // Calls runInit directly, because the init helper would add the --database option.
    EXPECT_THROW(runInit({"--demo"}, out, err), UsageError) << "the database is required";
}

}  // namespace
}  // namespace velquora::vlqserver
