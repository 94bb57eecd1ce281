// The engine when its store fails while writing a document: the client gets an error text,
// never a reply that looks written, and the database keeps no part of the document.
#include <gmock/gmock.h>
#include <sqlite3.h>

#include <functional>
#include <new>

#include "CommandFixture.h"
#include "server/store/Store.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::engine::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Makes a document write fail in two ways and checks that the engine answers with an error text
// and leaves the stored documents as they were. One test plants a trigger in the real database
// file, so SQLite itself stops the write at a chosen step and the rollback is put to the proof.
// The other wraps the real store in one that throws from the write, which allows kinds of
// exceptions a trigger cannot cause. Both send a whole insert command through execute, so what the
// engine reads before the write comes from real data.
void execOnFile(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    // Opened without SQLITE_OPEN_CREATE, so a wrong path fails here and leaves no new empty file
    // behind.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

// A store that reads like the real one and throws what it is told from the document write.
class FailingStore final : public store::Store {
public:
    FailingStore(std::shared_ptr<store::Store> real, std::function<void()> fail)
        : real_(std::move(real)), fail_(std::move(fail))
    {
    }

    bool hasSchema() override { return real_->hasSchema(); }
    bool createSchema(const std::vector<store::DemoCompany>& companies) override
    {
        return real_->createSchema(companies);
    }
    std::optional<store::User> findUser(std::string_view name) override { return real_->findUser(name); }
    void addUser(const store::User& user) override { real_->addUser(user); }
    bool setPasswordHash(std::string_view userName, std::string_view passwordHash) override
    {
        return real_->setPasswordHash(userName, passwordHash);
    }
    void addSession(const store::Session& session, std::string_view now, std::size_t keepPerUser) override
    {
        real_->addSession(session, now, keepPerUser);
    }
    std::optional<store::Session> findSession(std::string_view digest) override
    {
        return real_->findSession(digest);
    }
    bool removeSession(std::string_view digest) override { return real_->removeSession(digest); }
    std::optional<store::Company> findCompany(int32_t id) override { return real_->findCompany(id); }
    std::optional<store::Series> firstSalesSeries(int32_t companyId) override
    {
        return real_->firstSalesSeries(companyId);
    }
    // Nothing is passed on to the real store, so its document count cannot change. The outcome
    // below is reached only if fail_ returns without throwing.
    store::InsertOutcome insertSalesDocument(const store::NewSalesDocument&,
                                             const store::InsertReply&) override
    {
        fail_();
        return {};
    }
    store::QueryResult query(int32_t companyId, std::string_view sql,
                             const store::QueryLimits& limits) override
    {
        return real_->query(companyId, sql, limits);
    }

private:
    std::shared_ptr<store::Store> real_;
    std::function<void()> fail_;
};

// The real store, stopped by the database at each step of its write: the series already
// advanced, the header already written, the line already written.
TEST_F(CommandTest, AStoreFailingMidWriteKeepsNoPartOfTheDocument)
{
    // Each text completes a CREATE TRIGGER statement. RAISE(ABORT) undoes only the statement that
    // fired the trigger and leaves its transaction open, so with the third step the advanced
    // series and the written header disappear only if the store rolls the whole transaction back.
    const char* steps[] = {"AFTER UPDATE ON DOCSERIES", "AFTER INSERT ON FINTRADE",
                           "AFTER INSERT ON STORETRADELINES"};
    store::sqlite::SqliteOptions withTriggers;
    // Without this option the store's writes would run no trigger found in the file, and the
    // inserts below would succeed.
    withTriggers.runFileTriggers = true;
    auto faulty = makeEngine(store::sqlite::openSqliteStore(temp.path(), withTriggers),
                             dvk::testsupport::testEngineOptions());
    const auto insert = [&](const InsertFields& fields) {
        return faulty->execute(insertCommand("demo", dvk::testsupport::kDemoPassword, fields));
    };
    // Taken once, so every step is compared with the state before the first failure and leftovers
    // cannot add up unseen.
    const std::string before = writtenState();
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        execOnFile(temp.path(), std::string("CREATE TRIGGER FAULT ") + step +
                                    " BEGIN SELECT RAISE(ABORT, 'the disk gave out'); END");
        const std::string reply = insert({});
        EXPECT_THAT(reply, StartsWith("The server could not complete the request"));
        EXPECT_THAT(reply, HasSubstr("the disk gave out"));
        EXPECT_EQ(writtenState(), before);
        // The trigger name is the same in each pass, so it must go before the next CREATE TRIGGER,
        // and before the last insert, which has to succeed.
        execOnFile(temp.path(), "DROP TRIGGER FAULT");
    }
    // Nothing of the failed attempts used up a number.
    EXPECT_THAT(insert({}), HasSubstr("DSRNUMBER=\"1\""));
}

TEST(StoreFailure, EveryKindOfFailureFromTheWriteBecomesAnErrorText)
{
    struct Row {
        const char* name;
        std::function<void()> fail;
        const char* reply;
    } rows[] = {
        {"store error", [] { throw store::StoreError("connection lost"); },
         "The server could not complete the request: connection lost"},
        {"out of memory", [] { throw std::bad_alloc(); }, "The server ran out of memory"},
        {"not an exception class", [] { throw 7; }, "The server could not complete the request"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dvk::testsupport::TempStore temp;
        auto engine = makeEngine(std::make_shared<FailingStore>(temp.sharedStore(), row.fail),
                                 dvk::testsupport::testEngineOptions());
        // Counted before the command, as the store may already hold documents of its own.
        const long long documents = temp.count("SELECT COUNT(*) FROM FINTRADE");
        const std::string reply =
            engine->execute(insertCommand("demo", dvk::testsupport::kDemoPassword, InsertFields{}));
        EXPECT_THAT(reply, StartsWith(row.reply));
        // A successful reply is XML and starts with "<", as the request at the end of the loop
        // shows.
        EXPECT_THAT(reply, Not(StartsWith("<")));
        EXPECT_EQ(temp.count("SELECT COUNT(*) FROM FINTRADE"), documents);
        // The engine serves the next request as before.
        EXPECT_THAT(engine->execute(generalParametersCommand("demo", dvk::testsupport::kDemoPassword)),
                    StartsWith("<"));
    }
}

}  // namespace
}  // namespace velquora::engine::testing
