/*
 * Checks how a server name and the settings decide between a remote server and the embedded
 * engine, and how embedded engines are shared. The fixture gives openTransport an engine cache
 * whose factory counts its calls and returns an engine that echoes its database path. A test can
 * therefore tell from the count how often a database was opened, and from a reply which engine
 * answered. Nothing is written to disk, because the factory stands in for the real opening.
 */
#include "dvk/transport/OpenTransport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "dvk/transport/TransportError.h"
#include "text/Error.h"

namespace {

// Answers with the database it was opened on, so a test sees which engine served a call.
class EchoEngine final : public velquora::engine::Engine {
public:
    explicit EchoEngine(std::string database) : database_(std::move(database)) {}
    std::string execute(std::string_view document) override
    {
        return database_ + "|" + std::string(document);
    }
    std::string query(std::string_view sql, const velquora::engine::Credentials& who) override
    {
        // Passes an empty origin and drops the refusal, keeping only the text.
        return queryFrom({}, sql, who).text;
    }
    velquora::engine::Reply queryFrom(const velquora::engine::RequestOrigin&, std::string_view sql,
                                      const velquora::engine::Credentials& who) override
    {
        // The one user that is refused, so that a test can see what the transport makes of a
        // refusal from the engine.
        if (who.user == "stranger")
            return velquora::engine::Reply("Invalid user name or password",
                                           velquora::engine::Refusal::BadCredentials);
        return velquora::engine::Reply(database_ + "|" + std::string(sql) + "|" + who.user + "|" +
                                       who.password);
    }

private:
    std::string database_;
};

class OpenTransportTest : public ::testing::Test {
protected:
    // Makes the given path the default database too, because a path that does not exist is
    // otherwise refused before the factory is asked.
    std::shared_ptr<dvk::transport::Transport> open(std::string_view server, const std::string& database,
                                                    const std::string& serverSetting = {})
    {
        dvk::transport::Settings settings;
        settings.server = serverSetting;
        settings.database = database;
        settings.defaultDatabase = database;
        return dvk::transport::openTransport(server, 8444, settings, engines);
    }

    // Takes the settings as they are and records each notice, for tests that care about where the
    // database name came from.
    std::shared_ptr<dvk::transport::Transport> openWith(const dvk::transport::Settings& settings)
    {
        return dvk::transport::openTransport(
            "", 8444, settings, engines,
            [this](const std::string& database) { notices.push_back(database); });
    }

    std::vector<std::string> notices;

    int opens = 0;
    dvk::transport::EngineCache engines{[this](const std::string& database) {
        // Counted before the throw, so failed attempts are included.
        ++opens;
        if (database.find("unopenable") != std::string::npos) {
            // Any path containing "unopenable" plays a database that exists for the settings but
            // fails in the engine.
            throw std::runtime_error("cannot open " + database);
        }
        return std::make_shared<EchoEngine>(database);
    }};
};

TEST_F(OpenTransportTest, NoServerNameMeansTheEmbeddedEngineOnTheDatabase)
{
    auto transport = open("", "/tmp/a.db");
    EXPECT_EQ(transport->execute("<X/>"), "/tmp/a.db|<X/>");
    EXPECT_EQ(transport->query("SELECT 1", "demo", "pw"), "/tmp/a.db|SELECT 1|demo|pw");
}

TEST_F(OpenTransportTest, ConnectionsToOneDatabaseFileShareOneEngine)
{
    const auto folder = std::filesystem::temp_directory_path();
    auto first = open("", (folder / "a.db").string());
    // Spells the same file with an extra "." step, such as /tmp/./a.db for /tmp/a.db. The cache
    // must compare the files meant, not the strings, or one file would get two engines.
    auto sameFileOtherSpelling = open("", (folder / "." / "a.db").string());
    auto otherFile = open("", (folder / "b.db").string());
    // Three connections to two files.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(sameFileOtherSpelling->execute("x"), first->execute("x"));
    EXPECT_NE(otherFile->execute("x"), first->execute("x"));
}

TEST_F(OpenTransportTest, TheEngineClosesWithItsLastConnectionAndReopensOnTheNext)
{
    auto first = open("", "/tmp/a.db");
    auto second = open("", "/tmp/a.db");
    // Both connections have to go before the engine may close. The next open then raises the count
    // from 1 to 2; a cache that kept the engine alive would leave it at 1.
    first.reset();
    second.reset();
    open("", "/tmp/a.db");
    EXPECT_EQ(opens, 2);
}

TEST_F(OpenTransportTest, FailuresCarryTheirReason)
{
    struct Row {
        const char* name;
        std::string database;
        std::string reasonPart;
    };
    // The first row fails before the factory is reached and must name the setting to fill in; the
    // second must pass on the engine's own reason.
    const Row rows[] = {
        {"no database path", "", "DVK_DATABASE"},
        {"the engine cannot open it", "/tmp/unopenable.db", "cannot open /tmp/unopenable.db"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            open("", row.database);
            ADD_FAILURE() << "expected a failure";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(row.reasonPart), std::string::npos) << e.what();
        }
    }
}

// A mistyped database name must not quietly become a new, empty database; the default one
// is made on first use, and the user is told it was taken.
TEST_F(OpenTransportTest, AMissingDatabaseIsMadeOnlyWhenItIsTheDefaultOrCreateIsSet)
{
    // The parent folder does not exist either, and the test does not create it, so the path is
    // missing in each row.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "dvk-no-such-folder" / "typo.db").string();
    struct Row {
        const char* name;
        bool byDefault;
        bool isDefault;
        bool create;
        bool opens;
    };
    const Row rows[] = {
        {"named, not the default", false, false, false, false},
        {"named, create = yes", false, false, true, true},
        {"named, the default path", false, true, false, true},
        {"nothing named: the default", true, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        notices.clear();
        dvk::transport::Settings settings;
        settings.database = missing;
        settings.databaseByDefault = row.byDefault;
        // When the row is not about the default, the default is another path, so the missing name
        // can't be accepted by being equal to it.
        settings.defaultDatabase = row.isDefault ? missing : "/elsewhere/velquora.db";
        settings.create = row.create;
        if (row.opens) {
            auto transport = openWith(settings);
            // The notice is for a database nobody named. A path that was named gives none, even if
            // it is the same as the default.
            EXPECT_EQ(notices,
                      row.byDefault ? std::vector<std::string>{missing} : std::vector<std::string>{});
            // Provokes a refused login: its text must mention the local database only when that
            // was taken by default, since the user may have meant another one.
            const std::string refusal = transport->query("SELECT 1", "stranger", "x");
            EXPECT_EQ(refusal.find("(local database " + missing + ")") != std::string::npos, row.byDefault)
                << refusal;
            EXPECT_EQ(transport->describe(), "the local database " + missing);
        } else {
            try {
                openWith(settings);
                ADD_FAILURE() << "expected a failure";
            } catch (const dvk::transport::TransportError& e) {
                EXPECT_EQ(std::string(e.what()), "No Velquora database at " + missing);
                // The kind marks a mistake in the settings, so a caller can tell it from other
                // failures without reading the text.
                EXPECT_EQ(e.failure(), dvk::transport::FailureKind::Setting);
            }
        }
    }
    EXPECT_EQ(opens, 3) << "the fake engine stands for the file: nothing was made for the refused name";
}

TEST_F(OpenTransportTest, AFailedOpenIsTriedAgainOnTheNextConnect)
{
    EXPECT_ANY_THROW(open("", "/tmp/unopenable.db"));
    EXPECT_ANY_THROW(open("", "/tmp/unopenable.db"));
    // Two attempts, two calls of the factory: the cache must not remember a failure, or a database
    // repaired in the meantime would stay closed to the process.
    EXPECT_EQ(opens, 2);
}

TEST_F(OpenTransportTest, ANamedServerNeverOpensTheEmbeddedEngine)
{
    struct Row {
        const char* name;
        std::string server;
        std::string serverSetting;
    };
    // The server can come from the argument or from the setting, and both must keep the local
    // database out of it.
    const Row rows[] = {
        // Loopback ports nobody listens on: the attempt fails at once and never leaves the machine.
        {"server name given", "127.0.0.1:1", ""},
        {"server from the setting", "", "127.0.0.1:1"},
        {"the given name wins over the setting", "127.0.0.1:1", "127.0.0.2:1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            open(row.server, "/tmp/a.db", row.serverSetting);
        } catch (const std::exception&) {
            // Reaching the server may fail here; what matters is which road was taken.
        }
    }
    // Holds even though connecting may have failed: a server that can't be reached must not lead
    // to a silent switch to the local database.
    EXPECT_EQ(opens, 0);
}

}  // namespace
