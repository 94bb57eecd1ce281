#include "dvk/transport/Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "dvk/transport/TransportError.h"

namespace {

using dvk::transport::Settings;
using dvk::transport::SettingsFiles;
using Environment = std::map<std::string, std::string, std::less<>>;

dvk::transport::EnvironmentLookup lookupIn(const Environment& environment)
{
    return [&environment](std::string_view name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
    };
}

Settings settingsOf(const Environment& environment, const SettingsFiles& files = {})
{
    return dvk::transport::settingsFrom(lookupIn(environment), files);
}

// A user's and a system's file of the test's own; never the real ones.
class SettingsFilesTest : public ::testing::Test {
protected:
    SettingsFilesTest()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("dvk-settings-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        files = {(folder / "user.conf").string(), (folder / "system.conf").string()};
    }
    ~SettingsFilesTest() override { std::filesystem::remove_all(folder); }

    void write(const std::string& path, const std::string& text)
    {
        std::filesystem::remove(path);
        if (!text.empty()) std::ofstream(path) << text;
    }

    std::filesystem::path folder;
    SettingsFiles files;
};

TEST(Settings, DatabasePathFollowsTheSettingThenTheDataHomeThenHome)
{
    struct Row {
        const char* name;
        Environment environment;
        std::string database;
    };
    const Row rows[] = {
        {"DVK_DATABASE wins",
         {{"DVK_DATABASE", "/tmp/x.db"}, {"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}},
         "/tmp/x.db"},
        {"the data home", {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}, "/d/velquora/velquora.db"},
        {"an empty DVK_DATABASE counts as unset",
         {{"DVK_DATABASE", ""}, {"XDG_DATA_HOME", "/d"}},
         "/d/velquora/velquora.db"},
        {"home when the data home is unset", {{"HOME", "/h"}}, "/h/.local/share/velquora/velquora.db"},
        {"home when the data home is empty",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/velquora/velquora.db"},
        {"a relative data home is invalid and ignored",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/h"}},
         "/h/.local/share/velquora/velquora.db"},
        {"nowhere to put it", {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Settings settings = settingsOf(row.environment);
        EXPECT_EQ(settings.database, row.database);
        EXPECT_EQ(settings.databaseByDefault,
                  !row.environment.contains("DVK_DATABASE") || row.environment.at("DVK_DATABASE").empty());
    }
}

TEST(Settings, TheSettingsFilesAreFoundFromTheEnvironment)
{
    struct Row {
        const char* name;
        Environment environment;
        SettingsFiles files;
    };
    const Row rows[] = {
        {"the config home",
         {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}},
         {"/c/velquora/dvk.conf", "/etc/velquora/dvk.conf"}},
        {"home", {{"HOME", "/h"}}, {"/h/.config/velquora/dvk.conf", "/etc/velquora/dvk.conf"}},
        {"a relative config home is ignored",
         {{"XDG_CONFIG_HOME", "c"}, {"HOME", "/h"}},
         {"/h/.config/velquora/dvk.conf", "/etc/velquora/dvk.conf"}},
        {"no home: no user's file", {}, {"", "/etc/velquora/dvk.conf"}},
        {"another system file", {{"DVK_SYSTEM_CONF", "/opt/dvk.conf"}}, {"", "/opt/dvk.conf"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SettingsFiles files = dvk::transport::settingsFilesFrom(lookupIn(row.environment));
        EXPECT_EQ(files.user, row.files.user);
        EXPECT_EQ(files.system, row.files.system);
    }
}

TEST_F(SettingsFilesTest, TheEnvironmentComesBeforeTheUsersFileAndThatBeforeTheSystems)
{
    struct Row {
        const char* name;
        Environment environment;
        std::string user;
        std::string system;
        std::string server;
        std::string database = {};
        int timeout = 60;
        std::string caFile = {};
    };
    const Row rows[] = {
        {"the system's server", {}, "", "server = vq.example\ntimeout = 30\n", "vq.example", "", 30},
        {"the user's server first",
         {},
         "server = mine.example\n",
         "server = vq.example\nca-file = /etc/ca.pem\n",
         "mine.example",
         "",
         60,
         "/etc/ca.pem"},
        {"DVK_SERVER first", {{"DVK_SERVER", "env.example"}}, "server = mine.example\n", "", "env.example"},
        {"DVK_DATABASE points away from a file's server",
         {{"DVK_DATABASE", "/tmp/local.db"}},
         "",
         "server = vq.example\n",
         "",
         "/tmp/local.db"},
        {"a user's database before the system's server",
         {},
         "database = /srv/mine.db\n",
         "server = vq.example\n",
         "",
         "/srv/mine.db"},
        {"a server before a database at one level",
         {{"DVK_SERVER", "env.example"}, {"DVK_DATABASE", "/tmp/local.db"}},
         "",
         "",
         "env.example"},
        {"DVK_TIMEOUT and DVK_CA_FILE first",
         {{"DVK_TIMEOUT", "5"}, {"DVK_CA_FILE", "/env/ca.pem"}},
         "timeout = 7\nca-file = /user/ca.pem\n",
         "server = vq.example\n",
         "vq.example",
         "",
         5,
         "/env/ca.pem"},
        {"an empty value counts as unset", {}, "server = \"\"\n", "server = vq.example\n", "vq.example"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(files.user, row.user);
        write(files.system, row.system);
        const Settings settings = settingsOf(row.environment, files);
        EXPECT_EQ(settings.server, row.server);
        if (!row.database.empty()) {
            EXPECT_EQ(settings.database, row.database);
        }
        EXPECT_FALSE(settings.databaseByDefault);
        EXPECT_EQ(settings.timeout, std::chrono::seconds(row.timeout));
        EXPECT_EQ(settings.caFile, row.caFile);
    }

    write(files.user, "create = yes\nmax-reply-mib = 16\n");
    write(files.system, "");
    const Settings local = settingsOf({{"HOME", "/h"}}, files);
    EXPECT_TRUE(local.databaseByDefault);
    EXPECT_TRUE(local.create);
    EXPECT_EQ(local.maxReplyBytes, 16u << 20);
}

// The library's settings files are read only when regular and small: a FIFO at the path hung
// every program that connects, /dev/zero took its memory.
TEST_F(SettingsFilesTest, OnlyARegularFileOfBoundedSizeIsRead)
{
    const std::string fifo = (folder / "fifo.conf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = (folder / "large.conf").string();
    std::ofstream(large) << std::string((1 << 20) + 1, '#');
    struct Row {
        const char* name;
        std::string path;
        const char* expected;
    };
    const Row rows[] = {
        {"a FIFO", fifo, "not a regular file"},
        {"a device that never ends", "/dev/zero", "not a regular file"},
        {"over 1 MiB", large, "larger than 1 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            settingsOf({}, SettingsFiles{"", row.path});
            ADD_FAILURE() << "expected a failure";
        } catch (const dvk::transport::TransportError& e) {
            EXPECT_EQ(e.failure(), dvk::transport::FailureKind::Setting);
            EXPECT_NE(std::string(e.what()).find(row.expected), std::string::npos) << e.what();
        }
    }
}

TEST_F(SettingsFilesTest, AMistakeInASettingNamesItsFileAndLine)
{
    struct Row {
        const char* name;
        Environment environment;
        std::string system;
        std::string messagePart;
    };
    const Row rows[] = {
        {"an unknown key", {}, "server = vq\nsevrer = vq\n", files.system + ":2:"},
        {"a timeout that is not a number", {}, "timeout = soon\n", files.system + ":1:"},
        {"no timeout at all", {}, "\n\ntimeout = 0\n", files.system + ":3:"},
        {"create that is not yes or no", {}, "create = perhaps\n", files.system + ":1:"},
        {"a line that is not a setting", {}, "server vq\n", files.system + ":1:"},
        {"a bad DVK_TIMEOUT", {{"DVK_TIMEOUT", "60s"}}, "", "DVK_TIMEOUT"},
        {"DVK_TIMEOUT of 0", {{"DVK_TIMEOUT", "0"}}, "", "DVK_TIMEOUT"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(files.system, row.system);
        try {
            settingsOf(row.environment, files);
            ADD_FAILURE() << "expected a failure";
        } catch (const dvk::transport::TransportError& e) {
            EXPECT_EQ(e.failure(), dvk::transport::FailureKind::Setting);
            EXPECT_NE(std::string(e.what()).find(row.messagePart), std::string::npos) << e.what();
        }
    }
}

}  // namespace
