// The vlq program over the real libdvk and its embedded engine, as a user runs it from the
// shell: log in, the client's queries, an insert read back, and every refusal changing nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace {

namespace fs = std::filesystem;

// The status stays -1 when popen fails, and is -1 too when the shell is ended by a signal.
struct ProcessResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text: a single quote closes the quoting, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One demo database for the suite: the first vlq call creates it.
class VlqWithLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp writes the final name over the X's in place, so the pattern has to be a mutable
        // string; folder_ keeps its own copy of the result.
        std::string pattern = (fs::temp_directory_path() / "vlq-embedded-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
    }
    static void TearDownTestSuite()
    {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A function rather than a constant, because folder_ has its value only after SetUpTestSuite;
    // as a default argument of shell it is evaluated at each call.
    static std::string database() { return (folder_ / "velquora.db").string(); }

    // `pipeline` is shell text in which VLQ stands for the program.
    static ProcessResult shell(const std::string& pipeline, const std::string& password = "demo",
                               const std::string& databasePath = database())
    {
        std::string command;
        // Every VLQ is replaced, even inside a longer word or within quotes, so a pipeline that
        // needs the variable name VLQ_PASSWORD has to split those letters with an empty pair of
        // quotes.
        for (size_t at = 0; at < pipeline.size();) {
            if (pipeline.compare(at, 3, "VLQ") == 0) {
                command += quoted(VLQ_PROGRAM);
                at += 3;
            } else {
                command += pipeline[at++];
            }
        }
        const std::string errPath = (folder_ / "stderr").string();
        // The export reaches all programs of the pipeline. The parentheses make the two
        // redirections cover the pipeline as a whole, so the error texts of all its stages land in
        // one file, while a redirection written inside the pipeline still wins for its own
        // command. The exit status is that of the pipeline's last command.
        const std::string full = "export DVK_SERVER= DVK_DATABASE=" + quoted(databasePath) +
                                 " VLQ_DEMO_PASSWORD=demo VLQ_PASSWORD=" + quoted(password) + "; (" +
                                 command + ") </dev/null 2>" + quoted(errPath);
        ProcessResult r;
        FILE* pipe = ::popen(full.c_str(), "r");
        if (pipe == nullptr) return r;
        char buffer[4096];
        // Standard output is drained to its end before pclose; waiting first could block for good
        // on a child stuck writing to a full pipe.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
        const int wait = ::pclose(pipe);
        r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        // Read after pclose, when the shell has ended. The next call truncates this same file, so
        // two calls must not overlap.
        std::ifstream err(errPath, std::ios::binary);
        r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        return r;
    }

    // A figure read straight from the database file, behind the engine's back.
    static std::string sqliteText(const std::string& sql)
    {
        sqlite3* db = nullptr;
        std::string text;
        // Opened read-only, so a missing database is not created by looking at it. A failed open
        // or a statement that does not compile gives an empty text, the same as a query with no
        // rows.
        if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
                // Takes the first column alone and ends each row with a newline, so a count of
                // three reads "3\n" and an SQL NULL reads "NULL\n".
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const unsigned char* value = sqlite3_column_text(statement, 0);
                    text += value == nullptr ? "NULL" : reinterpret_cast<const char*>(value);
                    text += '\n';
                }
            }
            sqlite3_finalize(statement);
        }
        // SQLite usually hands out a handle even when opening fails, and it has to be closed then
        // too; closing a null handle does nothing.
        sqlite3_close(db);
        return text;
    }

    static void sqliteWrite(const std::string& sql)
    {
        sqlite3* db = nullptr;
        // ASSERT_EQ returns from this helper alone, which is why it is void; the calling test goes
        // on after a failure here.
        ASSERT_EQ(sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // A fingerprint for before-and-after comparisons: for each listed table the highest rowid with
    // the row count, such as 12:12, then the schema's SQL and the next number of each document
    // series. An insert or delete shows in the counts, a created or dropped table in the schema, a
    // number used up in the last part. A table without rows adds nothing.
    static std::string everyRow()
    {
        std::string all;
        for (const char* table :
             {"COMPANY", "USERS", "CUSTOMER", "MATERIAL", "DOCSERIES", "FINTRADE", "STORETRADELINES"})
            all += sqliteText(std::string("SELECT quote(t.rowid) || ':' || (SELECT COUNT(*) FROM ") + table +
                              ") FROM " + table + " t ORDER BY t.rowid DESC LIMIT 1");
        return all + sqliteText("SELECT sql FROM sqlite_schema ORDER BY name") +
               sqliteText("SELECT NEXTNUMBER FROM DOCSERIES ORDER BY CODEID");
    }

    // inline lets the static member be defined inside the class, with no separate definition after
    // it.
    static inline fs::path folder_;
};

TEST_F(VlqWithLibrary, LogsInRunsTheClientsQueriesAndReadsAnInsertBack)
{
    const ProcessResult login = shell("VLQ login -u demo");
    ASSERT_EQ(login.status, 0) << login.err;
    // The first line of the login's output is the company's ID, which the queries below build on;
    // stoi throws, and so fails the test, if it is not a number.
    const std::string company = login.out.substr(0, login.out.find('\n'));
    EXPECT_GT(std::stoi(company), 0);

    const std::string queries[] = {
        "SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=" +
            company + " AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID",
        "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=" + company,
        "SELECT ID, WHSPRICE, CODE Κωδικός, DESCRIPTION Περιγραφή FROM MATERIAL WHERE COMID=" + company,
    };
    // In the order of the queries: series, customer, item. The insert below relies on that order.
    std::string firstIds[3];
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE(queries[q]);
        const ProcessResult packet = shell("VLQ query -u demo " + quoted(queries[q]));
        EXPECT_EQ(packet.status, 0) << packet.err;
        EXPECT_TRUE(packet.out.starts_with("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET"));
        const ProcessResult csv = shell("VLQ query -u demo --format csv " + quoted(queries[q]));
        ASSERT_EQ(csv.status, 0) << csv.err;
        // Skips the header line and takes the text up to the first comma: "ID,CODE\n7,A1\n" gives
        // 7. With a header and no rows the start is the end of the text, the ID comes out empty
        // and the check below fails.
        const size_t firstRow = csv.out.find('\n') + 1;
        firstIds[q] = csv.out.substr(firstRow, csv.out.find(',', firstRow) - firstRow);
        EXPECT_FALSE(firstIds[q].empty()) << csv.out;
    }

    // The price is typed with a decimal comma, 3,5, and is expected back as 3.5. The command
    // document goes through the pipe, so the status checked is that of exec.
    const ProcessResult inserted =
        shell("VLQ command insert -u demo --series " + firstIds[0] + " --date 15/3/2024 --customer " +
              firstIds[1] + " --item " + firstIds[2] + " --qty 2 --price 3,5 | VLQ exec");
    ASSERT_EQ(inserted.status, 0) << inserted.err;
    // The leading space matters: without it the search would also match the end of longer
    // attribute names such as DSRID. The value starts five characters on, after the space, ID, the
    // equals sign and the quote.
    const size_t idAt = inserted.out.find(" ID=\"");
    ASSERT_NE(idAt, std::string::npos) << inserted.out;
    const std::string id = inserted.out.substr(idAt + 5, inserted.out.find('"', idAt + 5) - idAt - 5);

    // Reads the header and its line back through a join on the new ID, so one row proves that both
    // were written and linked.
    const ProcessResult back =
        shell("VLQ query -u demo --format csv " +
              quoted("SELECT F.DSRID, F.CUSID, L.ITEID, L.PRIMARYQTY, L.PRICE FROM FINTRADE "
                     "F, STORETRADELINES L WHERE L.FTRID=F.ID AND F.ID=" +
                     id));
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "DSRID,CUSID,ITEID,PRIMARYQTY,PRICE\n" + firstIds[0] + "," + firstIds[1] + "," +
                            firstIds[2] + ",2,3.5\n");
}

// An order of three lines with a key, sent twice: one document; its amounts read back exact
// in CSV and JSON; another document under the key is refused and changes nothing.
TEST_F(VlqWithLibrary, AKeyedOrderOfThreeLinesIsWrittenOnceAndReadsBackExact)
{
    // Creates the database when this test runs alone or first, since the order order's own
    // sqliteText cannot do it.
    ASSERT_EQ(shell("VLQ login -u demo").status, 0);
    // Each line gives item, quantity and price. The second uses semicolons as separators, which
    // leaves the comma free as the decimal sign: 3 at 4,90 is 14.7. With 3 at 0.1 and 1 at 2 the
    // total is 0.3 + 14.7 + 2 = 17.
    const std::string order =
        "VLQ command insert -u demo --series 1 --date 15/3/2024 --customer 1 --line 1,3,0.1 --line "
        "'2;3;4,90' "
        "--line 1,1,2";
    const ProcessResult first = shell(order + " | VLQ exec --idempotency-key cli-order-1");
    ASSERT_EQ(first.status, 0) << first.err;
    // This time the key is given to insert and not to exec; both ways have to name the same
    // document and bring back the same reply.
    const ProcessResult again = shell(order + " --idempotency-key cli-order-1 | VLQ exec");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out);
    const size_t idAt = first.out.find(" ID=\"");
    ASSERT_NE(idAt, std::string::npos) << first.out;
    const std::string id = first.out.substr(idAt + 5, first.out.find('"', idAt + 5) - idAt - 5);
    // Counted in the file itself: a second writing of the lines under this ID would give 6.
    EXPECT_EQ(sqliteText("SELECT COUNT(*) FROM STORETRADELINES WHERE FTRID = " + id), "3\n");

    const std::string amounts = quoted(
        "SELECT F.TOTALVALUE, L.LINEVALUE FROM FINTRADE F JOIN STORETRADELINES L "
        "ON L.FTRID = F.ID WHERE F.ID = " +
        id + " ORDER BY L.LINENUM");
    const ProcessResult csv = shell("VLQ query -u demo --format csv " + amounts);
    // The join repeats the document's total on each line. In binary floating point 3 times 0.1
    // prints as 0.30000000000000004 at full precision, so a plain 0.3 shows that no such tail got
    // through.
    EXPECT_EQ(csv.out, "TOTALVALUE,LINEVALUE\n17,0.3\n17,14.7\n17,2\n") << csv.err;
    const ProcessResult json = shell("VLQ query -u demo --format json " + amounts);
    // The closing brace is part of the search, so a longer number that merely begins with 0.3 does
    // not match.
    EXPECT_NE(json.out.find("\"LINEVALUE\":0.3}"), std::string::npos) << json.out << json.err;
    EXPECT_NE(json.out.find("\"LINEVALUE\":14.7}"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find("0000"), std::string::npos) << json.out;

    const std::string before = everyRow();
    // Same key but quantity 4 and a single line, hence another document.
    const ProcessResult other = shell(
        "VLQ command insert -u demo --series 1 --date 15/3/2024 --customer 1 --line 1,4,0.1 | VLQ exec "
        "--idempotency-key cli-order-1");
    EXPECT_NE(other.status, 0);
    EXPECT_NE(other.err.find("was given to another document"), std::string::npos) << other.err;
    EXPECT_EQ(everyRow(), before);
}

TEST_F(VlqWithLibrary, RefusalsAreErrorTextsAndChangeNothing)
{
    ASSERT_EQ(shell("VLQ login -u demo").status, 0);  // the database exists from here on
    // Read from the file directly, because a query through vlq returns no customers of other
    // companies.
    const std::string otherCompanysCustomer = sqliteText("SELECT MIN(ID) FROM CUSTOMER WHERE COMID <> 1");
    ASSERT_FALSE(otherCompanysCustomer.empty());
    const std::string before = everyRow();

    // Rows that stop after the message take the two defaults, status 6 and query_refused; the
    // login failures and the refused command documents spell out their own.
    struct Row {
        const char* name;
        std::string pipeline;
        std::string password;
        const char* message;  // part of the error text
        int status = 6;       // a refused request, unless said otherwise
        const char* code = "query_refused";
    };
    const Row rows[] = {
        {"wrong password, login", "VLQ login -u demo", "wrong", "password", 5, "bad_credentials"},
        {"wrong password, query", "VLQ query -u demo 'SELECT ID FROM CUSTOMER'", "wrong", "password", 5,
         "bad_credentials"},
        {"unknown user", "VLQ login -u nobody", "demo", "password", 5, "bad_credentials"},
        {"the users table", "VLQ query -u demo 'SELECT * FROM USERS'", "demo", "USERS"},
        {"a system table", "VLQ query -u demo 'SELECT name FROM sqlite_schema'", "demo", "business tables"},
        {"INSERT", "VLQ query -u demo \"INSERT INTO CUSTOMER (COMID, CODE, NAME) VALUES (1, 'X', 'Y')\"",
         "demo", "INSERT"},
        {"UPDATE", "VLQ query -u demo \"UPDATE CUSTOMER SET NAME = 'x'\"", "demo", "UPDATE"},
        {"DELETE", "VLQ query -u demo 'DELETE FROM CUSTOMER'", "demo", "DELETE"},
        {"DROP", "VLQ query -u demo 'DROP TABLE CUSTOMER'", "demo", "DROP"},
        {"ATTACH", "VLQ query -u demo \"ATTACH DATABASE '/tmp/vlq-attach.db' AS x\"", "demo", "ATTACH"},
        {"PRAGMA with a value", "VLQ query -u demo 'PRAGMA user_version = 5'", "demo", "PRAGMA"},
        {"two statements", "VLQ query -u demo 'SELECT 1; DELETE FROM CUSTOMER'", "demo", "one statement"},
        {"an insert naming another company's customer",
         "VLQ command insert -u demo --series 1 --date 15/3/2024 --customer " +
             otherCompanysCustomer.substr(0, otherCompanysCustomer.find('\n')) +
             " --item 1 --qty 1 --price 1 | VLQ exec",
         "demo", "CUSID", 6, "invalid_field"},
        {"a malformed command", "echo '<VLQCOMMAND><ACTDEF>' | VLQ exec", "demo", "XML", 6,
         "malformed_command"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult r = shell(row.pipeline, row.password);
        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
        // rfind with position 0 looks at the very start alone, so this is a prefix test: the error
        // text has to open with the code, a colon and a space.
        EXPECT_EQ(r.err.rfind(std::string(row.code) + ": ", 0), 0u) << "the code first: " << r.err;
    }
    // Compared once after all rows, so a difference here tells that some row changed the data, not
    // which one.
    EXPECT_EQ(everyRow(), before);
}

// A session kept by login --keep serves later queries without a password, ends on logout, and
// a key that has ended is let go with a word on what to do next.
TEST_F(VlqWithLibrary, AKeptSessionStandsInForThePasswordUntilItEnds)
{
    const fs::path runtime = folder_ / "run";
    fs::create_directory(runtime);
    // Set explicitly, because the mode a new folder gets depends on the umask of whoever runs the
    // tests.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const std::string env = "export XDG_RUNTIME_DIR=" + quoted(runtime.string()) + "; ";
    // Spelt apart: the pipeline's VLQ stands for the program.
    const std::string noPassword = env + "unset VL\"\"Q_PASSWORD; ";
    const std::string query =
        "VLQ query -u demo --format csv " + quoted("SELECT CODE FROM CUSTOMER WHERE ID=1");
    // Lists the folder afresh on each call. The result is empty both when no file is kept and when
    // vlq has not made the folder yet.
    auto keptFiles = [&] {
        std::vector<fs::path> files;
        if (fs::exists(runtime / "velquora"))
            for (const auto& entry : fs::directory_iterator(runtime / "velquora"))
                files.push_back(entry.path());
        return files;
    };

    EXPECT_EQ(shell(noPassword + query).status, 2) << "neither a password nor a session";
    const ProcessResult login = shell(env + "VLQ login -u demo --keep");
    ASSERT_EQ(login.status, 0) << login.err;
    EXPECT_EQ(login.out, "1\n");
    ASSERT_EQ(shell(env + "VLQ login -u demo --keep").status, 0);
    EXPECT_EQ(sqliteText("SELECT COUNT(*) FROM SESSIONS"), "1\n") << "a second login ends the first session";
    ASSERT_EQ(keptFiles().size(), 1u);
    const fs::path file = keptFiles().front();
    // Exactly 0600, whatever the umask: the mask with perms::all drops the file type, leaving the
    // permission bits to compare.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const ProcessResult kept = shell(noPassword + query);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "CODE\nΠ00001\n");
    EXPECT_EQ(shell(noPassword + "VLQ query -u demo2 " + quoted("SELECT 1")).status, 2) << "demo2 kept none";

    // A kept file that others can read is refused, although the session in it is still valid.
    fs::permissions(file, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    const ProcessResult open = shell(noPassword + query);
    EXPECT_EQ(open.status, 2);
    EXPECT_NE(open.err.find("is not private to you"), std::string::npos) << open.err;
    // Back to 0600, so that the logout below can use the file again.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    EXPECT_EQ(shell(env + "VLQ logout -u demo").status, 0);
    // Logout has to end both halves: the file on this side and the row in SESSIONS.
    EXPECT_TRUE(keptFiles().empty());
    EXPECT_EQ(sqliteText("SELECT COUNT(*) FROM SESSIONS"), "0\n");
    EXPECT_EQ(shell(noPassword + query).status, 2);
    EXPECT_EQ(shell(env + "VLQ logout -u demo").status, 2) << "nothing left to end";

    // Ended behind vlq's back (here its end moved into the past): refused, forgotten, explained.
    ASSERT_EQ(shell(env + "VLQ login -u demo --keep").status, 0);
    // Only the database's side changes; the kept file stays as it was, so vlq still presents its
    // key and learns of the end from the refusal. That is why the status is 5 here and not the 2
    // of having no session.
    sqliteWrite("UPDATE SESSIONS SET EXPIRES = '2000-01-01T00:00:00Z'");
    const ProcessResult ended = shell(noPassword + query);
    EXPECT_EQ(ended.status, 5) << "a refused login";
    EXPECT_NE(ended.err.find("has ended; log in again with vlq login --keep"), std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("session_ended: Invalid user name or password"), std::string::npos) << ended.err;
    EXPECT_TRUE(keptFiles().empty());

    // FIFOs in the folder, at the kept file's name and beside it, hung vlq until someone
    // wrote to them: now neither is taken for a kept session, at once.
    ASSERT_EQ(shell(env + "VLQ login -u demo --keep").status, 0);
    // A real login comes first to learn the name vlq gives the kept file; the FIFO then takes that
    // very name.
    const fs::path keptFile = keptFiles().front();
    fs::remove(keptFile);
    // Mode 0600 is that of a genuine kept file, so the permissions give no ground to refuse it.
    // Opening a FIFO for reading normally blocks until a writer comes.
    ASSERT_EQ(::mkfifo(keptFile.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((runtime / "velquora" / "vlq-session-planted").c_str(), 0600), 0);
    const ProcessResult fifo = shell(noPassword + query);
    EXPECT_EQ(fifo.status, 2);
    EXPECT_NE(fifo.err.find("no password"), std::string::npos) << fifo.err;
    // demo2 has no file of its own, so this covers a lookup that meets nothing but the FIFOs.
    EXPECT_EQ(shell(noPassword + "VLQ query -u demo2 " + quoted("SELECT 1")).status, 2);
}

// A command document never goes to a demo database the library would make: with nothing
// named, vlq exec stops and names where a server or database is given, and nothing appears.
TEST_F(VlqWithLibrary, ACommandWithNothingConfiguredMakesNoDatabase)
{
    const std::string home = (folder_ / "exec-home").string();
    // Assignments in front of a command hold for that command alone, so in the pipeline below they
    // apply to exec and not to genparams. The empty XDG_DATA_HOME makes the data folder fall back
    // to .local/share under HOME.
    const std::string nothing = "XDG_CONFIG_HOME=" + quoted((folder_ / "no-config").string()) +
                                " DVK_SYSTEM_CONF=/nonexistent HOME=" + quoted(home) + " XDG_DATA_HOME= ";
    // The empty last argument leaves DVK_DATABASE empty, as DVK_SERVER already is.
    const ProcessResult r = shell("VLQ command genparams -u demo | " + nothing + "VLQ exec", "demo", "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    for (const char* named : {"--server", "DVK_SERVER", "DVK_DATABASE", "dvk.conf"})
        EXPECT_NE(r.err.find(named), std::string::npos) << named << " in " << r.err;
    EXPECT_FALSE(fs::exists(home)) << "nothing made";
    // Reading goes on to the announced demo database as before.
    EXPECT_EQ(shell(nothing + "VLQ login -u demo", "demo", "").status, 0);
    // The same settings that stopped exec let a login create the database, so the refusal above
    // belongs to exec and not to the environment.
    EXPECT_TRUE(fs::exists(home + "/.local/share/velquora/velquora.db"));
}

// A document written without its password gets it from VLQ_PASSWORD at exec: none in the pipe.
TEST_F(VlqWithLibrary, ACommandWithoutItsPasswordTakesItAtExec)
{
    const ProcessResult r = shell("VLQ command genparams -u demo --omit-password | VLQ exec");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("CURRENTCOMPANYID=\"1\""), std::string::npos) << r.out;
    // The wrong password is refused, which shows that exec really puts in the one from its
    // environment.
    const ProcessResult wrong = shell("VLQ command genparams -u demo --omit-password | VLQ exec", "wrong");
    EXPECT_EQ(wrong.status, 5) << wrong.err;
}

// Output that cannot be written fails the command, as curl's 23 does: a full disk never
// passes for a whole export.
TEST_F(VlqWithLibrary, OutputThatCannotBeWrittenIsAFailure)
{
    // On Linux each write to /dev/full fails with "no space left on device". The rows cover the
    // different kinds of output, and in the piped one the redirection belongs to exec, whose
    // status is the one checked.
    const struct {
        const char* name;
        std::string pipeline;
    } rows[] = {
        {"a packet", "VLQ query -u demo 'SELECT CODE FROM CUSTOMER' >/dev/full"},
        {"rows as CSV", "VLQ query -u demo --format csv 'SELECT CODE FROM CUSTOMER' >/dev/full"},
        {"a command's reply", "VLQ command genparams -u demo | VLQ exec >/dev/full"},
        {"a command document", "VLQ command genparams -u demo >/dev/full"},
        {"the help", "VLQ --help >/dev/full"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ProcessResult r = shell(row.pipeline);
        EXPECT_EQ(r.status, 23) << r.err;
        EXPECT_NE(r.err.find("vlq: cannot write the output"), std::string::npos) << r.err;
    }
}

TEST_F(VlqWithLibrary, AnotherCompanysRowsAreNotThere)
{
    // A header without rows and status 0: other companies' customers are filtered out, not
    // refused. The refusals test finds such a customer in the file itself, so the empty answer is
    // not for want of data.
    const ProcessResult r =
        shell("VLQ query -u demo --format csv 'SELECT ID FROM CUSTOMER WHERE COMID <> 1'");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ID\n");
}

TEST_F(VlqWithLibrary, ADatabaseThatCannotBeOpenedIsALocalSetting)
{
    // /dev/null is not a folder, so nothing can be opened or created beneath it, even by root. The
    // status is the 2 of a local setting, not the 5 of a refused login.
    const ProcessResult r = shell("VLQ login -u demo", "demo", "/dev/null/velquora.db");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/dev/null/velquora.db"), std::string::npos) << r.err;
}

// Without the tests' "create = yes", a mistyped database is refused and nothing is made;
// with nothing named at all, the default database serves and says so, once.
TEST_F(VlqWithLibrary, TheLocalDatabaseIsNeverTakenSilently)
{
    const std::string typo = (folder_ / "typo.db").string();
    // Points the configuration folder at a path that does not exist, so no settings are picked up
    // from there.
    const std::string bare = "XDG_CONFIG_HOME=" + quoted((folder_ / "no-config").string()) + " ";
    const ProcessResult missing = shell(bare + "VLQ login -u demo", "demo", typo);
    EXPECT_EQ(missing.status, 2);
    // The whole error text is compared, so a second message or a missing newline fails too.
    EXPECT_EQ(missing.err, "libdvk: No Velquora database at " + typo + "\n");
    EXPECT_FALSE(fs::exists(typo));

    const std::string home = (folder_ / "home").string();
    const std::string byDefault = bare + "HOME=" + quoted(home) + " XDG_DATA_HOME= ";
    const ProcessResult first = shell(byDefault + "VLQ login -u demo", "demo", "");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "1\n");
    const std::string database = home + "/.local/share/velquora/velquora.db";
    EXPECT_NE(first.err.find("libdvk: no server configured (DVK_SERVER, "), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("; using the local database " + database + "\n"), std::string::npos)
        << first.err;
    // One newline means one line: the notice about the local database and nothing else.
    EXPECT_EQ(std::count(first.err.begin(), first.err.end(), '\n'), 1);

    // The database made by the first login is used again. The refusal names it, so a user who
    // meant to reach a server sees where the password was really checked.
    const ProcessResult refused = shell(byDefault + "VLQ login -u alice", "secret", "");
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("Invalid user name or password (local database " + database + ")"),
              std::string::npos)
        << refused.err;
}

// From cron or a pipe: no password source stops vlq before anything is sent.
TEST_F(VlqWithLibrary, NoPasswordSourceSendsNothing)
{
    // If no earlier test has made the database, both fingerprints are empty, and their equality
    // then shows that none was filled here either.
    const std::string before = everyRow();
    // insert stops without writing a document, so exec reads an empty input and reports that in
    // turn. Both messages reach the shared error file, while the status is that of exec.
    const ProcessResult r = shell("unset V''LQ_PASSWORD; VLQ command insert -u demo --series 1 | VLQ exec");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no password: use --password-file, VLQ_PASSWORD, or a terminal"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vlq exec: no command document"), std::string::npos) << r.err;
    EXPECT_EQ(everyRow(), before);
}

// Ctrl-C while the server keeps vlq waiting: exit 130, and the connection is closed, so the
// server can see the client go.
TEST_F(VlqWithLibrary, AnInterruptedCallExits130AndClosesTheConnection)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still 0 here, so the kernel picks a free one; getsockname then puts the chosen
    // port into address.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ::listen(listener, 4);  // never accepted while vlq runs: the kernel takes the connection
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    // Ctrl-C once vlq is connected (and so waiting), however long a loaded machine takes to get
    // there: the kernel lists the connection to our port as established (state 01).
    char established[32];
    std::snprintf(established, sizeof established, "0100007F:%04X 01", ntohs(address.sin_port));
    // The loop waits at most 200 times 0.05 s, about 10 seconds. A shell without job control
    // starts background commands with SIGINT ignored, so vlq has to install its own handler to end
    // with 130, which is 128 plus signal 2. The status is echoed because the pipeline's own would
    // be that of echo.
    const ProcessResult r = shell(
        "VLQ login -u demo --server " + server + " & p=$!; i=0; while [ $i -lt 200 ] && ! grep -q '" +
        established + "' /proc/net/tcp; do sleep 0.05; i=$((i+1)); done; kill -INT $p; wait $p; echo $?");
    EXPECT_EQ(r.out, "130\n");
    EXPECT_NE(r.err.find("vlq: interrupted"), std::string::npos) << r.err;

    // vlq has already exited, but its connection and the bytes it sent still wait in the
    // listener's queue.
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    // Five seconds at most: if some process still held the connection open, recv would give -1
    // instead of hanging the test.
    timeval timeout{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    ssize_t n = 0;
    // Reads past whatever vlq had sent; 0 then means an orderly close, -1 a timeout or an error.
    while ((n = ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
    }
    EXPECT_EQ(n, 0) << "the client closed its end";
    ::close(connection);
    ::close(listener);
}

// A stand-in server whose reply ends only by closing: half a packet that looks whole up to its
// cut is never printed as a success.
TEST_F(VlqWithLibrary, AReplyEndedOnlyByTheConnectionsCloseIsNotTakenForAWholeOne)
{
    using dvk::nettest::FakeServer;
    FakeServer cutting([](int socket, const std::string& request, int) {
        // The health check gets a complete answer, so that vlq goes on to the request whose reply
        // is cut.
        if (request.rfind("GET /v1/health", 0) == 0) {
            FakeServer::sendAll(socket, FakeServer::answer(200, "text/plain; charset=utf-8", "OK"));
            return FakeServer::Then::KeepOpen;
        }
        // No Content-Length and no chunks: HTTP/1.1 lets such a body end with the connection, so
        // the transport cannot tell a cut from the end. What gives it away is the packet, which
        // lacks its closing ROWDATA and DATAPACKET tags.
        FakeServer::sendAll(socket,
                            "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n"
                            "Connection: close\r\n\r\n<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\">"
                            "<METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/></FIELDS></METADATA>"
                            "<ROWDATA><ROW A=\"1\"/>");
        return FakeServer::Then::Close;
    });
    const std::string server = "127.0.0.1:" + std::to_string(cutting.port());
    for (const char* format : {"packet", "csv"}) {
        SCOPED_TRACE(format);
        const ProcessResult r = shell(std::string("VLQ query -u demo --server ") + server + " --format " +
                                      format + " 'SELECT 1'");
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        // The one row did arrive whole, yet it must not be printed in either format, since a
        // script could take it for the full result.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
    }
}

}  // namespace
