// The SQLite store's own pieces: declared types, stored dates, opening files.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "server/store/IsoTime.h"
#include "server/store/sqlite/DeclaredType.h"
#include "server/store/sqlite/InterruptTimer.h"
#include "server/store/sqlite/PrivateFile.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/store/sqlite/SqliteMasterData.h"
#include "server/store/sqlite/SqliteStore.h"

namespace velquora::store::sqlite {
namespace {

// The timer on its own, without the progress handler: an endless statement is interrupted
// at its deadline, and one watched with a later deadline is left alone.
TEST(InterruptTimer, InterruptsAtTheDeadlineOnly)
{
    using Clock = std::chrono::steady_clock;
    InterruptTimer timer;
    Connection endless(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Connection quick(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const InterruptTimer::Watch later(timer, quick.handle(), Clock::now() + std::chrono::hours(1));
    Statement forever(
        endless, "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) FROM N");
    const auto start = Clock::now();
    // A backstop, so a timer that never fires fails the test (on the time) instead of hanging it.
    static Clock::time_point giveUp;
    giveUp = start + std::chrono::seconds(5);
    sqlite3_progress_handler(
        endless.handle(), 1000, [](void*) { return Clock::now() > giveUp ? 1 : 0; }, nullptr);
    {
        const InterruptTimer::Watch watch(timer, endless.handle(), start + std::chrono::milliseconds(200));
        EXPECT_EQ(sqlite3_step(forever.handle()) & 0xFF, SQLITE_INTERRUPT);
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200 + 1500));
    Statement one(quick, "SELECT 1");
    EXPECT_EQ(sqlite3_step(one.handle()), SQLITE_ROW);
}

// A cancel flag stops a statement long before its deadline, through the timer alone (the
// progress handler is only the backstop): the timer is what reaches work like sorting.
TEST(InterruptTimer, InterruptsWhenTheFlagTurnsTrue)
{
    using Clock = std::chrono::steady_clock;
    InterruptTimer timer;
    Connection endless(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Statement forever(
        endless, "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) FROM N");
    static Clock::time_point giveUp;
    giveUp = Clock::now() + std::chrono::seconds(5);
    sqlite3_progress_handler(
        endless.handle(), 1000, [](void*) { return Clock::now() > giveUp ? 1 : 0; }, nullptr);
    std::atomic<bool> cancelled{false};
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelled = true;
    });
    const InterruptTimer::Watch watch(timer, endless.handle(), Clock::now() + std::chrono::hours(1),
                                      &cancelled);
    EXPECT_EQ(sqlite3_step(forever.handle()) & 0xFF, SQLITE_INTERRUPT);
    EXPECT_LT(Clock::now(), giveUp) << "only the backstop stopped it";
    client.join();
}

// Through the store: the caller's flag, already set, gets the query refused with its own text.
TEST(SqliteStore, ACancelledQueryStopsWithItsOwnText)
{
    dvk::testsupport::TempDir dir;
    SqliteOptions options;
    options.create = true;
    auto store = openSqliteStore(dir.file("velquora.db"), options);
    ASSERT_TRUE(store->createSchema({}));
    const std::atomic<bool> cancelled{true};
    QueryLimits limits;
    limits.time = std::chrono::seconds(30);
    limits.cancelled = &cancelled;
    try {
        store->query(1,
                     "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N) SELECT COUNT(*) FROM N",
                     limits);
        ADD_FAILURE() << "not stopped";
    } catch (const QueryError& error) {
        EXPECT_STREQ(error.what(), kQueryCancelled);
    }
}

// One sort wrote 1.9 GB of temporary files: a query's temporary files now stop at their
// bound, with a text that says so, and the same query runs within a larger bound.
TEST(SqliteStore, AQuerysTemporaryFilesStopAtTheirBound)
{
    dvk::testsupport::TempDir dir;
    SqliteOptions options;
    options.create = true;
    options.queryTempFileBytes = std::int64_t{1} << 20;
    auto store = openSqliteStore(dir.file("velquora.db"), options);
    ASSERT_TRUE(store->createSchema({}));
    // 300,000 rows of 100 bytes sorted before the first comes out: far over SQLite's memory
    // for a sort, so it writes runs to a temporary file.
    const std::string sort =
        "WITH RECURSIVE N(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM N WHERE X < 300000) "
        "SELECT printf('%100d', X) AS V FROM N ORDER BY random() LIMIT 10 OFFSET 299000";
    QueryLimits limits;
    limits.time = std::chrono::seconds(30);
    try {
        store->query(1, sort, limits);
        ADD_FAILURE() << "the sort was not stopped";
    } catch (const QueryError& error) {
        EXPECT_NE(std::string(error.what()).find("more than 1 MB of temporary space"), std::string::npos)
            << error.what();
    }
    SqliteOptions roomy;
    roomy.queryTempFileBytes = std::int64_t{256} << 20;
    auto larger = openSqliteStore(dir.file("velquora.db"), roomy);
    EXPECT_EQ(larger->query(1, sort, limits).rows.size(), 10u);
}

TEST(DeclaredType, Kinds)
{
    struct Row {
        const char* declared;
        ColumnKind kind;
        int size;
    } rows[] = {
        {"INTEGER", ColumnKind::Int32, 0},
        {"integer", ColumnKind::Int32, 0},
        {"BIGINT", ColumnKind::Int64, 0},
        {"DOUBLE", ColumnKind::Double, 0},
        {"NUMERIC(12,2)", ColumnKind::Double, 0},
        {"VARCHAR(15)", ColumnKind::Text, 15},
        {"varchar(65)", ColumnKind::Text, 65},
        {"TEXT", ColumnKind::Text, 0},
        {"DATETIME", ColumnKind::DateTime, 0},
        {"DATE", ColumnKind::Date, 0},
        {"", ColumnKind::Unknown, 0},
        {"WHATEVER", ColumnKind::Unknown, 0},
        {"VARCHAR(99999999999)", ColumnKind::Text, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.declared);
        DeclaredType type = declaredType(row.declared);
        EXPECT_EQ(type.kind, row.kind);
        EXPECT_EQ(type.size, row.size);
    }
}

TEST(IsoTime, ReadsWhatItWritesAndRefusesTheRest)
{
    Timestamp t{2024, 2, 29, 14, 5, 9, 0};
    EXPECT_EQ(formatIso(t), "2024-02-29 14:05:09");
    EXPECT_EQ(parseIso(formatIso(t)), t);
    EXPECT_EQ(parseIso("2024-02-29"), (Timestamp{2024, 2, 29}));
    EXPECT_EQ(parseIso("2024-02-29T14:05"), (Timestamp{2024, 2, 29, 14, 5}));
    EXPECT_EQ(parseIso("2024-02-29 14:05:09.250"), (Timestamp{2024, 2, 29, 14, 5, 9, 250}));
    for (const char* bad :
         {"2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01 25:00", "2024-01-01x", "abc", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseIso(bad));
    }
}

TEST(SqliteStore, OpeningWithoutCreateNeedsAVelquoraDatabase)
{
    dvk::testsupport::TempDir dir;
    EXPECT_THROW(openSqliteStore(dir.file("missing.db"), {}), StoreError);
    {
        FILE* f = std::fopen(dir.file("garbage.db").c_str(), "w");
        std::fputs("this is not a database, just some text that is long enough to matter", f);
        std::fclose(f);
    }
    EXPECT_THROW(openSqliteStore(dir.file("garbage.db"), {}), StoreError);
}

TEST(SqliteStore, CreatesAPrivateFileAndItsFolder)
{
    dvk::testsupport::TempDir dir;
    const std::string path = dir.file("deeper/still/velquora.db");
    SqliteOptions options;
    options.create = true;
    auto created = openSqliteStore(path, options);
    EXPECT_FALSE(created->hasSchema());
    EXPECT_TRUE(created->createSchema({}));
    EXPECT_FALSE(created->createSchema({})) << "a second creation finds the tables";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NO_THROW(openSqliteStore(path, {}));
}

// Both the library and vlqserver init go through this: they must learn whether the file is
// new (to remove it again after a failed start) and hear why a path cannot be made.
TEST(SqliteStore, PreparingAPrivateFileSaysWhatItDid)
{
    dvk::testsupport::TempDir dir;
    const std::string path = dir.file("a/b/velquora.db");
    const PreparedFile first = preparePrivateFile(path);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(first.narrowed);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const PreparedFile again = preparePrivateFile(path);
    EXPECT_FALSE(again.created);
    EXPECT_TRUE(again.narrowed);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_THROW(
        {
            try {
                preparePrivateFile(path + "/inside.db");
            } catch (const StoreError& e) {
                EXPECT_THAT(e.what(), ::testing::HasSubstr("is not a folder"));
                throw;
            }
        },
        StoreError);
}

// The same text runs again from a statement kept prepared: it must still see only the
// asking company's rows, and a run stopped by a limit must not spoil the next.
TEST(ResultRows, TextsOverManyBlocksReadBackWhole)
{
    ResultRows rows;
    rows.columns = {Column{"T", ColumnKind::Text, 0}, Column{"N", ColumnKind::Int32, 0}};
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    // Sizes that leave every block with a remainder, and one text larger than a block.
    for (int i = 0; i < 3000; ++i) {
        const std::size_t size = i == 1500 ? (std::size_t{3} << 19) : 700 + static_cast<std::size_t>(i % 13);
        texts.push_back(std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i));
        bytes += texts.back().size();
        rows.addText(texts.back());
        rows.addInteger(i);
    }
    ASSERT_EQ(rows.rowCount(), texts.size());
    EXPECT_EQ(rows.textBytes(), bytes);
    for (std::size_t r = 0; r < texts.size(); ++r) {
        ASSERT_EQ(rows.text(r, 0), texts[r]) << r;
        ASSERT_EQ(rows.integer(r, 1), static_cast<int64_t>(r));
    }
}

TEST(SqliteStore, RepeatedQueriesSeeTheirOwnCompany)
{
    dvk::testsupport::TempDir dir;
    SqliteOptions options;
    options.create = true;
    auto store = openSqliteStore(dir.file("velquora.db"), options);
    std::vector<DemoCompany> companies(2);
    for (std::size_t c = 0; c < 2; ++c) {
        companies[c].company = {0, "C" + std::to_string(c + 1), "Company " + std::to_string(c + 1)};
        for (std::size_t n = 0; n <= c * 2; ++n)
            companies[c].customers.push_back(
                {"K" + std::to_string(c + 1) + std::to_string(n), "Name", "", "", ""});
    }
    ASSERT_TRUE(store->createSchema(companies));
    QueryLimits few;
    few.rows = 2;
    const std::string sql = "SELECT CODE FROM CUSTOMER ORDER BY CODE";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const QueryResult first = store->query(1, sql, {});
        ASSERT_EQ(first.rows.size(), 1u);
        EXPECT_EQ(std::get<std::string>(first.rows[0][0]), "K10");
        EXPECT_THROW(store->query(2, sql, few), QueryError);
        const ResultRows second = store->queryRows(2, sql, {});
        ASSERT_EQ(second.rowCount(), 3u);
        EXPECT_EQ(second.text(2, 0), "K22");
    }
}

// queryRowsFor reads the user and the rows for them in one snapshot of the file, gives the
// user as findUser does, and lets the snapshot go however the admission ends: the next query
// sees what was written meanwhile. Its own read of USERS opens no way for a client's.
TEST(SqliteStore, AUserAndTheirRowsAreReadInOneSnapshot)
{
    dvk::testsupport::TempDir dir;
    const std::string path = dir.file("velquora.db");
    SqliteOptions options;
    options.create = true;
    auto store = openSqliteStore(path, options);
    std::vector<DemoCompany> companies(2);
    companies[0].company = {0, "C1", "First"};
    companies[0].customers.push_back({"K1", "Name", "", "", ""});
    companies[1].company = {0, "C2", "Second"};
    ASSERT_TRUE(store->createSchema(companies));
    store->addUser(User{"eleni", 1, "stored-hash", false});

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    int written = 0;
    auto writeCustomer = [&] {
        const std::string sql = "INSERT INTO CUSTOMER (COMID, CODE, NAME) VALUES (1, 'W" +
                                std::to_string(++written) + "', 'Written meanwhile')";
        ASSERT_EQ(sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    };
    const std::string customers = "SELECT CODE FROM CUSTOMER";
    enum class Ends { Rows, Nothing, Refused, QueryRefused };
    struct Row {
        const char* name;
        std::function<std::optional<int32_t>()> admit;
        std::string sql;
        Ends ends;
    } rows[] = {
        {"admitted", [] { return 1; }, customers, Ends::Rows},
        {"admitted to another company", [] { return 2; }, customers, Ends::Rows},
        {"admitting nobody runs nothing, not even a bad statement", [] { return std::nullopt; },
         "DELETE FROM CUSTOMER", Ends::Nothing},
        {"refused", []() -> std::optional<int32_t> { throw std::runtime_error("refused"); }, customers,
         Ends::Refused},
        {"a client reading USERS", [] { return 1; }, "SELECT PASSWORDHASH FROM USERS", Ends::QueryRefused},
        {"a bad statement", [] { return 1; }, "SELECT * FROM NOWHERE", Ends::QueryRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = store->queryRows(1, customers, {}).rowCount();
        std::optional<User> seen;
        auto admit = [&](const std::optional<User>& found) {
            seen = found;
            writeCustomer();
            return row.admit();
        };
        std::optional<ResultRows> result;
        switch (row.ends) {
            case Ends::Rows:
            case Ends::Nothing: result = store->queryRowsFor("eleni", admit, row.sql, {}); break;
            case Ends::Refused:
                EXPECT_THROW(store->queryRowsFor("eleni", admit, row.sql, {}), std::runtime_error);
                break;
            case Ends::QueryRefused:
                EXPECT_THROW(store->queryRowsFor("eleni", admit, row.sql, {}), QueryError);
                break;
        }
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->name, "eleni");
        EXPECT_EQ(seen->companyId, 1);
        EXPECT_EQ(seen->passwordHash, "stored-hash");
        EXPECT_FALSE(seen->disabled);
        EXPECT_EQ(result.has_value(), row.ends == Ends::Rows);
        if (result) {
            // Company 2 has no customers; company 1 had `before` when the user was read.
            EXPECT_EQ(result->rowCount(), row.admit() == 1 ? before : 0u) << "saw what it should not";
        }
        EXPECT_EQ(store->queryRows(1, customers, {}).rowCount(), before + 1) << "kept the old snapshot";
    }
    sqlite3_close(writer);

    // A name not there and a disabled user, as findUser gives them.
    std::optional<User> seen;
    auto note = [&](const std::optional<User>& found) -> std::optional<int32_t> {
        seen = found;
        return std::nullopt;
    };
    EXPECT_FALSE(store->queryRowsFor("nobody", note, customers, {}));
    EXPECT_FALSE(seen.has_value());
    store->addUser(User{"off", 1, "h", false});
    ASSERT_TRUE(openSqliteMasterData(path)->setUserDisabled("off", true));
    EXPECT_FALSE(store->queryRowsFor("off", note, customers, {}));
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->disabled);
}

}  // namespace
}  // namespace velquora::store::sqlite
