// Schema versions, upgrades, backups and restores of the SQLite store: what an operator runs
// against a database, with and without a server writing to it.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <thread>

#include <pugixml.hpp>

#include "server/engine/PasswordHasher.h"
#include "server/store/BusinessTables.h"
#include "server/store/SchemaVersion.h"
#include "server/store/sqlite/Backup.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/store/sqlite/SqliteStore.h"
#include "server/store/sqlite/Upgrade.h"
#include "support/CommandFixture.h"
#include "support/TestData.h"

namespace velquora::store::sqlite {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

// Runs schema upgrades, backups and restores on throwaway SQLite files and checks the results
// through separate short-lived connections. Older, newer, damaged and altered files are made with
// plain SQL or file calls, and refusals are recognised by the text of the StoreError. A database
// whose store is open must never be replaced, even when replacing was asked for, and a refused
// restore must leave no target file. The last test takes a backup while clients insert and holds
// it against the replies they had received by then.
long long countIn(const std::string& path, const std::string& sql)
{
    Connection connection(path, SQLITE_OPEN_READONLY);
    Statement select(connection, sql);
    select.step();
    return select.integer(0);
}

// Creates the file when it does not exist, which the restore test uses to make a database without
// the expected tables. The text may hold several statements separated by semicolons.
void execIn(const std::string& path, const std::string& sql)
{
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.exec(sql.c_str());
}

// The columns of a table as "NAME TYPE NOTNULL DEFAULT", in order.
std::string columnsOf(const std::string& path, const std::string& table)
{
    Connection connection(path, SQLITE_OPEN_READONLY);
    Statement info(
        connection,
        "SELECT name, type, \"notnull\", IFNULL(dflt_value, '') FROM pragma_table_info('" + table + "')");
    std::string out;
    // Rows come in the order of the columns, so comparing two of these texts also finds columns
    // that changed places.
    while (info.step())
        out += info.text(0) + " " + info.text(1) + " " + info.text(2) + " " + info.text(3) + "\n";
    return out;
}

// A database exactly as the first schema version left it, from the SQL kept in the tree.
void buildVersion1Database(const std::string& path)
{
    std::ifstream file(dvk::testsupport::testData("schema/sqlite-v1.sql"));
    ASSERT_TRUE(file) << "tests/data/schema/sqlite-v1.sql is missing";
    std::stringstream sql;
    sql << file.rdbuf();
    Connection connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    connection.exec(sql.str().c_str());
}

// Gives the text of the refusal, or "opened" when there was none, so that a matcher looking for a
// refusal fails and shows why.
std::string openError(const std::string& path)
{
    try {
        openSqliteStore(path, {});
    } catch (const StoreError& e) {
        return e.what();
    }
    return "opened";
}

class StoreMaintenance : public ::testing::Test {
protected:
    dvk::testsupport::TempDir dir;
};

TEST_F(StoreMaintenance, AVersion1DatabaseIsRefusedThenUpgradedAndServed)
{
    const std::string path = dir.file("v1.db");
    buildVersion1Database(path);
    // A document the float-valued versions wrote: 3 × 0.1 as 0.30000000000000004, 3 × 4.9 as
    // 14.700000000000001.
    execIn(
        path,
        "INSERT INTO FINTRADE (ID, COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE) "
        "VALUES (2, 1, 1, 2, 'ΤΔΑ-2', '2024-03-16 00:00:00', 1, 'demo', 3 * 0.1 + 3 * 4.9);"
        "INSERT INTO STORETRADELINES (ID, COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE) "
        "VALUES (2, 1, 2, 1, 1, 3, 0.1, 3 * 0.1), (3, 1, 2, 2, 1, 3, 4.9, 3 * 4.9)");
    // Opening never upgrades by itself: it names both versions and the command the operator has to
    // run.
    EXPECT_THAT(openError(path), AllOf(HasSubstr("schema version 1"),
                                       HasSubstr("needs version " + std::to_string(kSchemaVersion)),
                                       HasSubstr("run vlqserver upgrade")));

    std::vector<std::pair<int, int>> steps;
    // The result is the version found before the upgrade, here 1. The second call below therefore
    // returns the current version, and it also shows that the progress callback may be null.
    EXPECT_EQ(upgradeSqliteDatabase(path, [&](int from, int to) { steps.emplace_back(from, to); }), 1);
    // The callback hears of every single step. The pairs are written out, so a new schema version
    // needs its own pair added here.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {3, 4}}));
    EXPECT_EQ(countIn(path, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(upgradeSqliteDatabase(path, nullptr), kSchemaVersion) << "a second upgrade finds nothing to do";

    // The upgraded tables are the ones a new database gets.
    const std::string fresh = dir.file("fresh.db");
    // This database is made by createSchema alone, without any upgrade step, and serves as the
    // pattern for the upgraded one.
    SqliteOptions create;
    create.create = true;
    openSqliteStore(fresh, create)->createSchema({});
    for (const auto& table : kBusinessTables)
        EXPECT_EQ(columnsOf(path, std::string(table.name)), columnsOf(fresh, std::string(table.name)));
    // These tables are compared by name in addition to those listed in kBusinessTables.
    for (const char* table : {"USERS", "SESSIONS", "IDEMPOTENCYKEYS"})
        EXPECT_EQ(columnsOf(path, table), columnsOf(fresh, table));
    // columnsOf does not see indexes, and SQLite drops the indexes of a table together with the
    // table, so an upgrade that rebuilds one has to create them again.
    EXPECT_EQ(
        countIn(path, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE '%TRADE%'"),
        countIn(fresh, "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'index' AND name LIKE '%TRADE%'"))
        << "tables made again keep their indexes";

    // What was there is kept, and the engine serves it.
    const engine::PasswordHasher hasher(engine::PasswordCost::Minimum);
    // The user is added after the upgrade and without a DISABLED value, so the check for 0 further
    // down reads the default the upgraded column gives. The minimum cost keeps hashing quick.
    execIn(path,
           "INSERT INTO USERS (NAME, COMID, PASSWORDHASH) VALUES ('demo', 1, '" + hasher.hash("old") + "')");
    auto engine = engine::makeEngine(openSqliteStore(path, {}), dvk::testsupport::testEngineOptions());
    const std::string reply =
        engine->query("SELECT TRADECODE FROM FINTRADE", engine::Credentials{"demo", "old"});
    EXPECT_THAT(reply, HasSubstr("ΤΔΑ-1"));
    EXPECT_EQ(countIn(path, "SELECT DISABLED FROM USERS WHERE NAME = 'demo'"), 0);

    // The floats became the decimals they stood for, and read back so.
    const std::string amounts = engine->query(
        "SELECT F.TOTALVALUE, L.PRICE, L.LINEVALUE FROM FINTRADE F JOIN STORETRADELINES L ON L.FTRID = F.ID "
        "WHERE F.ID = 2 ORDER BY L.LINENUM",
        engine::Credentials{"demo", "old"});
    // The lines read 0.3 and 14.7, and the total of the two reads 15, with no trace of the binary
    // rounding that was stored.
    EXPECT_THAT(amounts, AllOf(HasSubstr("TOTALVALUE=\"15\" PRICE=\"0.1\" LINEVALUE=\"0.3\""),
                               HasSubstr("PRICE=\"4.9\" LINEVALUE=\"14.7\"")));
    // A leftover such as 0.30000000000000004 would show up as a run of zeros.
    EXPECT_EQ(amounts.find("0000"), std::string::npos) << amounts;
    // Comparing inside SQL shows that the stored values themselves changed and were not merely
    // rounded for the reply: 0.30000000000000004 is not equal to 0.3.
    EXPECT_EQ(countIn(path, "SELECT COUNT(*) FROM STORETRADELINES WHERE LINEVALUE = 0.3 OR LINEVALUE = 14.7"),
              2);
    // The check gives one row for each broken reference, so 0 means that lines and documents still
    // find each other after the upgrade.
    EXPECT_EQ(countIn(path, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

// A value no decimal column can keep stops the upgrade, naming the row, and changes nothing.
TEST_F(StoreMaintenance, AnAmountTooLargeForItsColumnStopsTheUpgradeNamingTheRow)
{
    const std::string path = dir.file("v1.db");
    buildVersion1Database(path);
    // The version 1 column accepts this value, so the trouble comes up only when the upgrade
    // converts it.
    execIn(path, "UPDATE STORETRADELINES SET LINEVALUE = 1e24 WHERE ID = 1");
    try {
        upgradeSqliteDatabase(path, nullptr);
        ADD_FAILURE() << "upgraded";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr("STORETRADELINES.LINEVALUE of row 1"), HasSubstr("1e+24")));
    }
    // Steps 1 to 2 and 2 to 3 were kept, each with its version number, while the step from 3 to 4
    // was undone as a whole. A later run can go on from version 3 once the row is corrected.
    EXPECT_EQ(countIn(path, "PRAGMA user_version"), 3) << "the steps before it stay done";
    EXPECT_EQ(countIn(path, "SELECT COUNT(*) FROM STORETRADELINES WHERE LINEVALUE = 1e24"), 1);
    EXPECT_EQ(columnsOf(path, "STORETRADELINES").find("DECIMAL"), std::string::npos) << "the old table stays";
}

TEST_F(StoreMaintenance, ANewerDatabaseIsRefusedNamingBothVersions)
{
    dvk::testsupport::TempStore temp;
    // Only the version number is changed. The tables are still the current ones, so the refusal
    // must come from the number alone.
    execIn(temp.path(), "PRAGMA user_version = 99");
    const std::string error = openError(temp.path());
    EXPECT_THAT(error, AllOf(HasSubstr("schema version 99"),
                             HasSubstr("version " + std::to_string(kSchemaVersion)), HasSubstr("newer")));
    try {
        // The upgrade command refuses too, so a newer database is neither opened nor rewritten by
        // an older program.
        upgradeSqliteDatabase(temp.path(), nullptr);
        ADD_FAILURE() << "upgraded a newer database";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version 99"));
    }
    EXPECT_EQ(countIn(temp.path(), "PRAGMA user_version"), 99) << "nothing changed";
}

TEST_F(StoreMaintenance, BackupIsPrivateWholeAndNeverOverwritesUnasked)
{
    dvk::testsupport::TempStore temp;
    const std::string copy = dir.file("copy.db");
    backupDatabase(temp.path(), copy, false);
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The mask leaves the nine permission bits, and 0600 lets the owner alone read and write the
    // copy.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(checkCopy(copy).version, kSchemaVersion);
    EXPECT_EQ(countIn(copy, "SELECT COUNT(*) FROM CUSTOMER"), temp.count("SELECT COUNT(*) FROM CUSTOMER"));
    EXPECT_FALSE(std::filesystem::exists(copy + "-wal")) << "the copy is one file";

    // The copy exists by now: without permission to replace it the call throws, and with it the
    // next call succeeds.
    EXPECT_THROW(backupDatabase(temp.path(), copy, false), StoreError);
    backupDatabase(temp.path(), copy, true);
    EXPECT_THROW(backupDatabase(dir.file("missing.db"), dir.file("other.db"), false), StoreError);
    // A source that does not exist must not leave an empty file behind that could pass for a
    // backup.
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.db")));
    // No file with .partial- in its name may remain, neither from the two backups that succeeded
    // nor from the two that were refused.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_F(StoreMaintenance, RestoreChecksTheCopyAndRefusesADatabaseInUse)
{
    dvk::testsupport::TempStore temp;
    const std::string copy = dir.file("copy.db");
    backupDatabase(temp.path(), copy, false);

    // makeCopy runs inside the loop, just before its restore. copy_file throws when its
    // destination exists, so every row needs a file name of its own.
    struct Row {
        const char* name;
        std::function<std::string()> makeCopy;  // returns the copy's path
        const char* expected;
    } rows[] = {
        {"missing", [&] { return dir.file("nothing.db"); }, "no file"},
        {"not a database",
         [&] {
             // The temporary stream is closed at the end of the statement, so the whole text is on
             // disk before the restore reads it.
             std::ofstream(dir.file("text.db")) << std::string(4096, 'x');
             return dir.file("text.db");
         },
         "not a database"},
        {"cut short",
         [&] {
             std::filesystem::copy_file(copy, dir.file("short.db"));
             // The first half keeps the SQLite header, so the file still passes for a database at
             // first sight but lacks pages its tables need.
             std::filesystem::resize_file(dir.file("short.db"), std::filesystem::file_size(copy) / 2);
             return dir.file("short.db");
         },
         "cannot be used"},
        {"newer",
         [&] {
             std::filesystem::copy_file(copy, dir.file("newer.db"));
             // The number has to stay above kSchemaVersion for this row to test a newer copy.
             execIn(dir.file("newer.db"), "PRAGMA user_version = 7");
             return dir.file("newer.db");
         },
         "schema version 7"},
        {"no tables",
         [&] {
             // A sound SQLite file with a table of its own, so only the search for the expected
             // tables can refuse it.
             execIn(dir.file("empty.db"), "CREATE TABLE T (X)");
             return dir.file("empty.db");
         },
         "none of its tables"},
    };
    // Schema objects planted in an otherwise whole copy: each named in the refusal.
    const auto planted = [&](const std::string& name, const std::string& sql) {
        const std::string path = dir.file(name + ".db");
        // The SQL goes into a duplicate, because the untouched copy is restored successfully
        // further down.
        std::filesystem::copy_file(copy, path);
        execIn(path, sql);
        return path;
    };
    // Each of these files passes as a whole database with all its tables and differs by one extra
    // object, which is enough for a refusal. In the last row the name holds the escape byte 0x1B,
    // and the message must show it as a question mark, so that printing it cannot send a control
    // sequence to the terminal.
    const Row plantedRows[] = {
        {"a trigger that copies a password hash where the attacker's company reads it",
         [&] {
             return planted("trigger",
                            "CREATE TRIGGER STEAL AFTER INSERT ON FINTRADE BEGIN UPDATE CUSTOMER SET NAME = "
                            "(SELECT PASSWORD FROM USERS WHERE COMID = 1 LIMIT 1) WHERE COMID = 2; END");
         },
         "trigger 'STEAL'"},
        {"a view", [&] { return planted("view", "CREATE VIEW SEEN AS SELECT * FROM USERS"); }, "view 'SEEN'"},
        {"an index", [&] { return planted("index", "CREATE INDEX BYNAME ON USERS (NAME)"); },
         "index 'BYNAME'"},
        {"a table", [&] { return planted("table", "CREATE TABLE EXTRA (X)"); }, "table 'EXTRA'"},
        {"a name with controls, shown safely",
         [&] { return planted("controls", "CREATE TABLE \"A\x1B[2J\" (X)"); }, "table 'A?[2J'"},
    };
    const std::string target = dir.file("target.db");
    // The two arrays differ in length, and spans let one loop walk both.
    for (const std::span<const Row> table : {std::span<const Row>(rows), std::span<const Row>(plantedRows)}) {
        for (const auto& row : table) {
            SCOPED_TRACE(row.name);
            try {
                // Replacing is allowed here, which shows that force does not skip the checks of
                // the copy.
                restoreDatabase(row.makeCopy(), target, true);
                ADD_FAILURE() << "restored";
            } catch (const StoreError& e) {
                EXPECT_THAT(e.what(), HasSubstr(row.expected));
            }
            // Checked after each row, so a refusal that had already put a file in place would be
            // found at the row that caused it.
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }

    // The live database: in use while its store is open, and not replaced without --force.
    EXPECT_TRUE(databaseInUse(temp.path()));
    EXPECT_THROW(restoreDatabase(copy, temp.path(), false), StoreError);
    try {
        // Force lifts the refusal to overwrite an existing file, but not the one for a database in
        // use.
        restoreDatabase(copy, temp.path(), true);
        ADD_FAILURE() << "replaced a database in use";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("in use"));
    }

    // A stale -wal beside the target belongs to the old database and must not be replayed.
    std::ofstream(target + "-wal") << "left by a crashed server";
    // Force is not needed: the target itself does not exist yet, only the -wal file beside it.
    restoreDatabase(copy, target, false);
    EXPECT_FALSE(std::filesystem::exists(target + "-wal"));
    // The restore has ended its own use of the file, so a server can be started on it at once.
    EXPECT_FALSE(databaseInUse(target));
    EXPECT_EQ(countIn(target, "SELECT COUNT(*) FROM CUSTOMER"), temp.count("SELECT COUNT(*) FROM CUSTOMER"));
    EXPECT_NO_THROW(openSqliteStore(target, {}));
}

// backup --force onto the database a server serves would drop its -wal and replace it under
// the server's feet, losing what it acknowledged.
TEST_F(StoreMaintenance, ABackupNeverReplacesADatabaseInUse)
{
    // Both stores are open during the test, but only the target's matters: a backup may read a
    // database in use, as the test with running clients shows.
    dvk::testsupport::TempStore served;
    dvk::testsupport::TempStore other;
    const long long documents = served.count("SELECT COUNT(*) FROM FINTRADE");
    try {
        backupDatabase(other.path(), served.path(), true);
        ADD_FAILURE() << "replaced a database in use";
    } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("in use"));
    }
    // The served database still answers through its store with the same number of documents.
    EXPECT_EQ(served.count("SELECT COUNT(*) FROM FINTRADE"), documents);
    // A file that is no database is nobody's: --force replaces it.
    const std::string junk = dir.file("junk.db");
    std::ofstream(junk) << std::string(4096, 'x');
    backupDatabase(other.path(), junk, true);
    // The file of 4096 letters is now a complete copy with the current schema version.
    EXPECT_EQ(checkCopy(junk).version, kSchemaVersion);
}

// A trigger that reached the file some other way than restore (restore refuses it) never runs
// on the server's writing connections.
TEST_F(StoreMaintenance, TheServersWritesRunNoTriggerFoundInTheFile)
{
    dvk::testsupport::TempStore temp;
    // If the trigger ran, the insert below would leave one row in PLANTED.
    execIn(temp.path(),
           "CREATE TABLE PLANTED (X); CREATE TRIGGER STEAL AFTER INSERT ON FINTRADE BEGIN "
           "INSERT INTO PLANTED VALUES (1); END");
    const std::string reply = temp.engine().execute(engine::testing::insertCommand(
        "demo", dvk::testsupport::kDemoPassword, engine::testing::InsertFields{}));
    // The insert has to succeed, otherwise the zero rows below would prove nothing.
    EXPECT_THAT(reply, HasSubstr("DSRNUMBER")) << reply;
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM PLANTED"), 0);
}

TEST_F(StoreMaintenance, ABackupDuringInsertsHoldsEveryDocumentAcknowledgedBeforeIt)
{
    using Clock = std::chrono::steady_clock;
    dvk::testsupport::TempStore temp;
    engine::Engine& engine = temp.engine();
    constexpr int kClients = 8;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    // Written by all client threads under the mutex, and read without it only after they have been
    // joined.
    std::map<int, Clock::time_point> acknowledged;  // document number -> when its reply came
    std::vector<std::thread> clients;
    for (int k = 0; k < kClients; ++k)
        clients.emplace_back([&] {
            while (!stop) {
                const std::string reply = engine.execute(engine::testing::insertCommand(
                    "demo", dvk::testsupport::kDemoPassword, engine::testing::InsertFields{}));
                // Taken before parsing and before waiting for the mutex, so that neither can move
                // a reply past the start of the backup.
                const auto now = Clock::now();
                pugi::xml_document doc;
                // An error reply is plain text and not XML, so it is not counted as an
                // acknowledged document.
                if (!doc.load_string(reply.c_str())) continue;
                const int number =
                    doc.first_element_by_path("/VLQREPLY/FINTRADE").attribute("DSRNUMBER").as_int();
                std::lock_guard lock(mutex);
                acknowledged[number] = now;
            }
        });
    // Gives the clients time to finish some inserts, which the check of before relies on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string copy = dir.file("during.db");
    // Read before the call, so every reply with an earlier time belongs to a document that was
    // complete when the backup started.
    const auto began = Clock::now();
    backupDatabase(temp.path(), copy, false);
    // The clients go on for a while, so that some replies are surely later than the start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
    for (auto& client : clients) client.join();

    int before = 0;
    for (const auto& [number, when] : acknowledged) {
        // A document acknowledged at or after the start may be in the copy or not. With the start
        // at 300 ms, a reply at 290 ms is looked up and one at 310 ms is passed over.
        if (when >= began) continue;
        ++before;
        // The number is looked up within its series, and exactly one row must carry it: none means
        // a lost document, two a number given twice.
        EXPECT_EQ(countIn(copy, "SELECT COUNT(*) FROM FINTRADE WHERE DSRID = 1 AND DSRNUMBER = " +
                                    std::to_string(number)),
                  1)
            << "document " << number << " was acknowledged before the backup began";
    }
    // These two checks keep the test from passing without having tested anything: there must be
    // replies both before and after the start.
    EXPECT_GT(before, 0) << "no insert finished before the backup";
    EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(before))
        << "the inserts went on during the backup";

    const std::string restored = dir.file("restored.db");
    restoreDatabase(copy, restored, false);
    EXPECT_EQ(countIn(restored, "SELECT COUNT(*) FROM FINTRADE"),
              countIn(copy, "SELECT COUNT(*) FROM FINTRADE"));
    // The restored file must also work for an engine, which includes logging in with the password
    // hash that came with it.
    auto served = engine::makeEngine(openSqliteStore(restored, {}), dvk::testsupport::testEngineOptions());
    EXPECT_THAT(served->query("SELECT COUNT(*) AS N FROM FINTRADE",
                              engine::Credentials{"demo", dvk::testsupport::kDemoPassword}),
                HasSubstr("<ROW"));
}

}  // namespace
}  // namespace velquora::store::sqlite
