// vlqserver's master data commands, one table of cases on SQLite and on PostgreSQL: from an
// empty database to a document the client sends and the export shows; imports that write
// everything or nothing; users disabled, enabled and removed.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "NetCommands.h"
#include "PostgresCluster.h"
#include "TempDir.h"
#include "TempStore.h"
#include "server/engine/Authenticator.h"
#include "server/engine/Engine.h"
#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/vlqserver/Arguments.h"
#include "server/vlqserver/Subcommands.h"

namespace velquora::vlqserver {
namespace {

using dvk::nettest::customerQuery;
using dvk::nettest::insertCommand;
using dvk::nettest::itemQuery;
using dvk::nettest::numberAfter;
using dvk::nettest::seriesQuery;
using ::testing::HasSubstr;
using ::testing::Not;

// What one run() gives back. The status is the subcommand's own return value, 2 when it threw
// UsageError, or 1 for another std::exception, whose message is then appended to err.
struct Outcome {
    int status = 0;
    std::string out, err;
};

// Each test runs once per parameter, "sqlite" or "postgres", against a database made for it in
// SetUp. Subcommands through run(), engines through engine() and direct store calls all open that
// same database by its string, so a change made one way can be checked another. Both parameters
// belong to one suite, so the cluster is started even when just the SQLite cases are selected.
class MasterDataCommands : public ::testing::TestWithParam<std::string> {
protected:
    // One cluster for the suite; its destructor stops it whatever the tests did.
    static void SetUpTestSuite() { cluster_ = std::make_unique<dvk::testsupport::PostgresCluster>(); }
    // Resetting here ends the cluster with the suite; left to the static pointer, it would live
    // until static destruction at program exit.
    static void TearDownTestSuite() { cluster_.reset(); }

    void SetUp() override
    {
        // Static because the cluster outlives each test: the names must differ within it, so they
        // run master_1, master_2 and so on. SQLite needs no counter, since its file lies in the
        // test's own directory.
        static int databases = 0;
        database = GetParam() == "sqlite" ? dir.file("master.db")
                                          : cluster_->createDatabase("master_" + std::to_string(++databases));
        // The default setup leaves no company behind, so the first "company add" of a test gets id
        // 1, the number the tests then pass to --company.
        engine::createDatabase(*store::openStore(database, true), engine::DatabaseSetup{});
    }

    // Runs one subcommand the way main does, with --database added and the streams caught.
    Outcome run(std::vector<std::string> args, const std::string& input = "")
    {
        // A copy, not a reference, as the erase below would leave a reference to the first element
        // naming another argument. args must not be empty, and its first word must be one of the
        // five names below: with another word nothing runs and the status stays 0.
        const std::string command = args.front();
        args.erase(args.begin());
        // Appended last, so the tests' own arguments keep their places: {"company", "list"}
        // reaches runCompany as list --database followed by the database.
        args.insert(args.end(), {"--database", database});
        std::istringstream in(input);
        std::ostringstream out, err;
        Outcome outcome;
        try {
            if (command == "company") outcome.status = runCompany(args, out);
            if (command == "series") outcome.status = runSeries(args, out);
            if (command == "import") outcome.status = runImport(args, in, out, err);
            if (command == "export") outcome.status = runExport(args, out, err);
            if (command == "user") {
                StreamPasswordInput passwords(in, err, false);
                outcome.status = runUser(args, passwords, out);
            }
        } catch (const UsageError& e) {
            // Handlers are tried in order, so the usage error comes before the general one and
            // keeps its own status: 2 for a command line that is wrong in itself, 1 for a command
            // that failed while running.
            outcome.status = 2;
            err << e.what();
        } catch (const std::exception& e) {
            outcome.status = 1;
            err << e.what();
        }
        // Read after the handlers, so text written before an exception is kept along with its
        // message.
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    // Writes the bytes into the test's directory and returns the full path, which error messages
    // then quote. A second call with the same name replaces the content.
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir.file(name);
        // Binary mode leaves line ends and Windows-1253 bytes as given. The stream is a temporary
        // that closes at the end of this statement, so the file is complete before a command reads
        // it.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Each call builds a new engine on a newly opened store. A test that needs one engine to
    // remember something between queries must keep the returned pointer, as
    // ACachedLoginFollowsTheUserInTheStore does.
    std::unique_ptr<engine::Engine> engine()
    {
        return engine::makeEngine(store::openStore(database, false), dvk::testsupport::testEngineOptions());
    }

    // Logs in with a new engine each time, so the answer depends on what the database holds now
    // and not on an earlier call.
    std::string query(const std::string& sql, const std::string& user, const std::string& password)
    {
        return engine()->query(sql, engine::Credentials{user, password});
    }

    std::string exported(const std::string& what, const std::string& company = "1")
    {
        const Outcome outcome = run({"export", what, "--company", company});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only
        // in functions returning void. After a failure the caller still gets whatever was printed.
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return outcome.out;
    }

    static std::unique_ptr<dvk::testsupport::PostgresCluster> cluster_;
    dvk::testsupport::TempDir dir;
    // The SQLite file path, or what createDatabase returned for PostgreSQL; in the latter the text
    // after the last slash is the database name.
    std::string database;
};

std::unique_ptr<dvk::testsupport::PostgresCluster> MasterDataCommands::cluster_;

// Covers the awkward parts of CSV: a byte order mark, CRLF line ends, a comma inside quotes,
// doubled quotes and empty fields. The mark is a literal of its own because a hex escape takes in
// every hex digit after it, and the C of CODE is one.
const std::string kCustomers =
    "\xEF\xBB\xBF"
    "CODE,NAME,AFM,CITY,PHONE\r\n"
    "Π001,\"Παπαδόπουλος, Γιώργος\",123456789,Αθήνα,2101234567\r\n"
    "Π002,\"Κάβα \"\"Ο Διόνυσος\"\" Ο.Ε.\",,Πάτρα,\r\n";
// Windows-1253 bytes: "Ελαιόλαδο 1 λίτρο" and "ΤΕΜ", prices with a decimal comma.
std::string itemsIn1253()
{
    // The prices are quoted because their decimal comma is also the field separator: "6,8" is one
    // field, read as 6.8 under --decimal ",". Each run of escapes ends at a space or comma, which
    // cannot be taken for another hex digit.
    return "CODE,DESCRIPTION,MUNIT,WHSPRICE,RTLPRICE\r\n"
           "E1,\xC5\xEB\xE1\xE9\xFC\xEB\xE1\xE4\xEF 1 \xEB\xDF\xF4\xF1\xEF,\xD4\xC5\xCC,\"6,8\",\"9,18\"\r\n";
}

// The steps build on each other: ids printed or returned by one are fed to the next. ASSERT guards
// those without which the later checks would mean nothing.
TEST_P(MasterDataCommands, FromAnEmptyDatabaseToAnExportedDocument)
{
    Outcome added = run({"company", "add", "ΑΚΜ", "Ακμή Τρόφιμα Α.Ε."});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "1\n");
    EXPECT_EQ(run({"company", "list"}).out, "ID\tCODE\tNAME\n1\tΑΚΜ\tΑκμή Τρόφιμα Α.Ε.\n");

    added = run({"series", "add", "--company", "1", "ΤΠΑ", "Τιμολόγιο Πώλησης Α"});
    ASSERT_EQ(added.status, 0) << added.err;
    // The id is taken from the command's own message, as the store assigns it and the two stores
    // need not agree on it.
    const long series = numberAfter(added.out, "(id ");
    EXPECT_EQ(run({"series", "list", "--company", "1"}).out, "ID\tCODE\tDESCRIPTION\tKIND\tNEXT\n" +
                                                                 std::to_string(series) +
                                                                 "\tΤΠΑ\tΤιμολόγιο Πώλησης Α\tsales\t1\n");

    Outcome imported = run({"import", "customers", "--company", "1", file("customers.csv", kCustomers)});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "Added 2 and updated 0 customers of company 1.\n");
    // The "-" makes the import read standard input, which run() fills from its second argument.
    imported = run({"import", "items", "--company", "1", "--encoding", "1253", "--decimal", ",", "-"},
                   itemsIn1253());
    ASSERT_EQ(imported.status, 0) << imported.err;

    // As `user add` does, with a cheap hash: every login below verifies it.
    engine::addUser(*store::openStore(database, false), engine::PasswordHasher(engine::PasswordCost::Minimum),
                    "eleni", 1, "pw-1");
    EXPECT_EQ(run({"user", "list"}).out, "NAME\tCOMPANY\tSTATE\neleni\t1\tenabled\n");

    // What the client sees after its login: the series, the pickers, then a document sent.
    EXPECT_THAT(query(seriesQuery(1), "eleni", "pw-1"), HasSubstr("Τιμολόγιο Πώλησης Α"));
    // Kept because the row id in this reply is needed below to send the document; the export then
    // shows that it belonged to Π001.
    const std::string customers = query(customerQuery(1), "eleni", "pw-1");
    EXPECT_THAT(customers, HasSubstr("Κάβα &quot;Ο Διόνυσος&quot; Ο.Ε."));
    const std::string items = query(itemQuery(1), "eleni", "pw-1");
    EXPECT_THAT(items, HasSubstr("Ελαιόλαδο 1 λίτρο"));
    // Quantity 3 and price 0,1, with a decimal comma as the client sends it. In binary floating
    // point 3 × 0.1 comes out as 0.30000000000000004, so the 0.3 expected below shows up any such
    // rounding.
    const std::string reply =
        engine()->execute(insertCommand("eleni", "pw-1", series, numberAfter(customers, "<ROW ID=\""),
                                        numberAfter(items, "<ROW ID=\""), "3", "0,1"));
    // The series was listed with NEXT 1, so its first document gets number 1, padded to six digits
    // in the trade code.
    ASSERT_THAT(reply, HasSubstr("ΤΠΑ-000001")) << reply;
    // 3 × 0.1 is exactly 0.3 in the export too.
    const std::string document = "ΤΠΑ,1,ΤΠΑ-000001,2024-03-15,Π001,E1,3,0.1,0.3,eleni\r\n";
    EXPECT_EQ(exported("documents"),
              "SERIES,NUMBER,TRADECODE,DATE,CUSTOMER,ITEM,QUANTITY,PRICE,LINEVALUE,USER\r\n" + document);
    // A start one day after the document's date leaves it out.
    EXPECT_EQ(run({"export", "documents", "--company", "1", "--from", "2024-03-16"}).out.find(document),
              std::string::npos);
    // The same day as both bounds must find it: --from and --to are each inclusive.
    EXPECT_THAT(
        run({"export", "documents", "--company", "1", "--from", "2024-03-15", "--to", "2024-03-15"}).out,
        HasSubstr(document));

    // A disabled or removed user hears what a wrong password hears; the documents keep the name.
    const std::string refused = query(customerQuery(1), "eleni", "wrong");
    // The reply to a wrong password is the yardstick: the disabled and the removed user below must
    // get exactly this text, so the reply does not tell the cases apart.
    EXPECT_EQ(refused, engine::kInvalidLogin);
    ASSERT_EQ(run({"user", "disable", "eleni"}).status, 0);
    EXPECT_EQ(run({"user", "list", "--company", "1"}).out, "NAME\tCOMPANY\tSTATE\neleni\t1\tdisabled\n");
    EXPECT_EQ(query(customerQuery(1), "eleni", "pw-1"), refused);
    // Checks the other way in as well: execute() must hold back the login parameters just as
    // query() holds back rows.
    EXPECT_EQ(engine()->execute(dvk::nettest::genParams("eleni", "pw-1")).find("CURRENTCOMPANYID"),
              std::string::npos);
    ASSERT_EQ(run({"user", "enable", "eleni"}).status, 0);
    EXPECT_THAT(query(customerQuery(1), "eleni", "pw-1"), HasSubstr("<ROW"));
    ASSERT_EQ(run({"user", "remove", "eleni"}).status, 0);
    EXPECT_EQ(query(customerQuery(1), "eleni", "pw-1"), refused);
    EXPECT_EQ(run({"user", "list"}).out, "NAME\tCOMPANY\tSTATE\n");
    // The line still ends in eleni although that user is gone, so removing a user must not touch
    // or blank the documents.
    EXPECT_THAT(exported("documents"), HasSubstr(document));
}

TEST_P(MasterDataCommands, ABadFileIsReportedRowByRowAndWritesNothing)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    const std::string path = file("bad.csv",
                                  "CODE,NAME\n"
                                  "K1,Good\n"
                                  "K2,\n"
                                  "K1,Twice\n"
                                  "K3,Good too\n"
                                  "K4,\"never closed\n");
    const Outcome outcome = run({"import", "customers", "--company", "1", path});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, path + ":3: NAME: missing value\n" + path +
                               ":4: CODE: 'K1' is on line 2 already\n" + path +
                               ":6: NAME: the quoted field is not closed before the end of the file\n" +
                               path + ": 3 problems; nothing was imported\n");
    // Just the heading: neither K1 nor K3 was written.
    EXPECT_EQ(exported("customers"), "CODE,NAME,AFM,CITY,PHONE\r\n");

    // Of three problems one is shown and the other two are counted; the limit shortens the report
    // and does not let the good rows in.
    const Outcome limited = run({"import", "customers", "--company", "1", "--max-errors", "1", path});
    EXPECT_THAT(limited.err, HasSubstr(path + ": 2 more problems not shown\n"));
    EXPECT_THAT(limited.err, Not(HasSubstr(":4:")));
}

TEST_P(MasterDataCommands, ImportsUpdateByCodeAndDryRunsWriteNothing)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    ASSERT_EQ(
        run({"import", "customers", "--company", "1", "-"}, "CODE,NAME,CITY\nA,Alpha,Λάρισα\nB,Beta,Βόλος\n")
            .status,
        0);
    const std::string before = exported("customers");
    // A is known and C is new, hence one update and one addition. The lower-case heading must be
    // recognised too, and B, which the file does not mention, must stay as it is.
    const std::string update = "code,name\nA,Alpha renamed\nC,Gamma\n";
    const Outcome dry = run({"import", "customers", "--company", "1", "--dry-run", "-"}, update);
    EXPECT_EQ(dry.out, "Would add 1 and update 1 customers of company 1 (dry run: nothing was written).\n");
    // Comparing the whole export catches changed fields as well as added rows.
    EXPECT_EQ(exported("customers"), before);

    ASSERT_EQ(run({"import", "customers", "--company", "1", "-"}, update).out,
              "Added 1 and updated 1 customers of company 1.\n");
    EXPECT_EQ(exported("customers"),
              "CODE,NAME,AFM,CITY,PHONE\r\n"
              "A,Alpha renamed,,Λάρισα,\r\n"  // the city the file left out stays
              "B,Beta,,Βόλος,\r\n"
              "C,Gamma,,,\r\n");
}

// The database refuses one row late in an import large enough to go in several pieces: the
// error reaches the caller, nothing is written, and the same connection imports again.
TEST_P(MasterDataCommands, AnImportTheDatabaseRefusesMidWayLeavesNothingAndTheConnectionUsable)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    const bool sqlite = GetParam() == "sqlite";
    // Runs SQL directly on the database, past the store under test. The SQLite connection is a
    // temporary closed at once, so it holds no lock during the imports; psql wants the bare name,
    // so master_3 is cut from a string ending in /master_3.
    const auto sql = [&](const std::string& text) {
        if (sqlite)
            store::sqlite::Connection(database, SQLITE_OPEN_READWRITE).exec(text.c_str());
        else
            cluster_->psql(database.substr(database.rfind('/') + 1), text);
    };
    // K4000 is refused after 3999 rows have been accepted. SQLite's ABORT undoes just the failing
    // statement and leaves the transaction open, so the import itself must roll the rest back. In
    // PostgreSQL the function must return NEW, since a null from a BEFORE trigger would silently
    // skip the row.
    sql(sqlite
            ? "CREATE TRIGGER REFUSE BEFORE INSERT ON CUSTOMER WHEN NEW.CODE = 'K4000' "
              "BEGIN SELECT RAISE(ABORT, 'the disk gave out'); END"
            : "CREATE FUNCTION REFUSE() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
              "IF NEW.CODE = 'K4000' THEN RAISE EXCEPTION 'the disk gave out'; END IF; RETURN NEW; END $$; "
              "CREATE TRIGGER REFUSE BEFORE INSERT ON CUSTOMER FOR EACH ROW EXECUTE FUNCTION REFUSE()");
    store::CustomerImport batch;
    for (int i = 1; i <= 5000; ++i)
        batch.rows.push_back({"K" + std::to_string(i), "Πελάτης με αρκετά μακρύ όνομα " + std::to_string(i),
                              "", "Θεσσαλονίκη", ""});
    // Opened once and used for every import below: a transaction left open or aborted by a failure
    // would make the next call on it fail.
    auto data = store::openMasterData(database);
    // New codes only, then with a known one: the two ways a store may write them.
    for (const bool someKnown : {false, true}) {
        SCOPED_TRACE(someKnown ? "some codes known" : "all codes new");
        if (someKnown) {
            // Stores K1 alone, which the trigger lets through, so the next import of the full
            // batch meets one known code among 5000.
            ASSERT_EQ(data->importCustomers(1, store::CustomerImport{{batch.rows.front()}}, true).added, 1u);
        }
        EXPECT_THAT([&] { data->importCustomers(1, batch, true); },
                    ::testing::ThrowsMessage<std::exception>(HasSubstr("the disk gave out")));
        // Counts what survived the failure: nothing in the first pass, and just the K1 stored
        // beforehand in the second.
        std::size_t stored = 0;
        data->exportCustomers(1, [&](const store::DemoCustomer&) { ++stored; });
        EXPECT_EQ(stored, someKnown ? 1u : 0u);
    }
    // PostgreSQL names a trigger together with its table, while SQLite's DROP TRIGGER takes the
    // name alone.
    sql("DROP TRIGGER REFUSE" + std::string(sqlite ? "" : " ON CUSTOMER"));
    // The same batch now goes through: K1 is still there from the second pass and is updated, the
    // other 4999 are added.
    const store::ImportSummary summary = data->importCustomers(1, batch, true);
    EXPECT_EQ(summary.added, 4999u);
    EXPECT_EQ(summary.updated, 1u);
}

TEST_P(MasterDataCommands, ExportedFilesImportIntoAnotherCompanyUnchanged)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    ASSERT_EQ(run({"company", "add", "C2", "Second"}).out, "2\n");
    // Name, city and phone begin with =, @ and +, characters with which a spreadsheet may start a
    // formula.
    const std::string withFormulas = kCustomers + "Π003,=1+2,,@A1,+302101234567\r\n";
    ASSERT_EQ(run({"import", "customers", "--company", "1", file("c.csv", withFormulas)}).status, 0);
    ASSERT_EQ(run({"import", "items", "--company", "1", "--encoding", "1253", "--decimal", ",",
                   file("i.csv", itemsIn1253())})
                  .status,
              0);
    // The element type is std::string, not const char*, so that the + below can build the file
    // name.
    for (const std::string what : {"customers", "items"}) {
        SCOPED_TRACE(what);
        const std::string path = dir.file(what + "-out.csv");
        // With --keep-formulas the values are written as stored. Without it =1+2 would leave as
        // '=1+2, and the round trip would carry the apostrophe along.
        ASSERT_EQ(run({"export", what, "--company", "1", "--keep-formulas", path}).status, 0);
        // No --encoding or --decimal here: what export writes must be readable with import's
        // defaults, even for items that first came in as Windows-1253 with decimal commas.
        const Outcome again = run({"import", what, "--company", "2", path});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(exported(what, "2"), exported(what, "1"));
    }
    EXPECT_THAT(exported("items"), HasSubstr("E1,Ελαιόλαδο 1 λίτρο,ΤΕΜ,6.8,9.18\r\n"));
    EXPECT_THAT(exported("customers"), HasSubstr("Π003,\"'=1+2\",,\"'@A1\",\"'+302101234567\"\r\n"))
        << "a spreadsheet opening the export runs no formula";
}

// The partial file is made anew, owner-only whatever the umask, and a FILE.partial planted
// beside the target (a link to somewhere else) is neither followed nor replaced.
TEST_P(MasterDataCommands, AnExportFileIsPrivateAndFollowsNoPlantedLink)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    ASSERT_EQ(run({"import", "customers", "--company", "1", file("c.csv", kCustomers)}).status, 0);
    const std::string target = dir.file("out.csv");
    const std::string elsewhere = dir.file("elsewhere.txt");
    std::ofstream(elsewhere) << "keep me";
    // The link has the plain .partial name; an export that opened that name for writing would
    // overwrite elsewhere.txt through it.
    std::filesystem::create_symlink(elsewhere, target + ".partial");
    // With a umask of 0 nothing is masked off, so the 0600 expected below can come only from the
    // mode the export asks for. The umask belongs to the whole process and is put back right after
    // the run, before an ASSERT can leave the test.
    const mode_t old = ::umask(0);
    const Outcome outcome = run({"export", "customers", "--company", "1", target});
    ::umask(old);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 0777 drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ifstream kept(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep me");
    EXPECT_TRUE(std::filesystem::is_symlink(target + ".partial"));
    // The trailing hyphen matters: it looks for leftover temporary files without matching the
    // planted link, whose name ends in .partial.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".partial-"), std::string::npos) << entry.path();
}

TEST_P(MasterDataCommands, RefusedCommandsChangeNothing)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    ASSERT_EQ(run({"series", "add", "--company", "1", "S1", "Sales"}).status, 0);
    // One refused command per row. Status 2 marks arguments that are wrong in themselves, such as
    // a date not in YYYY-MM-DD; status 1 marks a well-formed command that the data or its rules
    // refuse, such as a code of 16 characters where 15 are allowed.
    struct Row {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* expected;
    } rows[] = {
        {"company code taken",
         {"company", "add", "C1", "Again"},
         1,
         "The company code C1 is taken (company 1)"},
        {"company code too long",
         {"company", "add", std::string(16, 'C'), "Long"},
         1,
         "CODE: 16 characters, at most 15"},
        {"company name the client cannot show", {"company", "add", "C9", "Ж"}, 1, "Windows-1253"},
        {"series code taken",
         {"series", "add", "--company", "1", "S1", "Again"},
         1,
         "has a series S1 already"},
        {"series of no company",
         {"series", "add", "--company", "7", "S2", "Sales"},
         1,
         "There is no company 7"},
        {"series without company", {"series", "list"}, 2, "--company N is required"},
        {"import into no company",
         {"import", "customers", "--company", "7", "-"},
         1,
         "There is no company 7"},
        {"import of something else",
         {"import", "users", "--company", "1", "-"},
         2,
         "'customers FILE' or 'items FILE'"},
        {"unknown encoding",
         {"import", "items", "--company", "1", "--encoding", "latin1", "-"},
         2,
         "utf-8 or 1253"},
        {"export dates not a date",
         {"export", "documents", "--company", "1", "--from", "15/3/2024"},
         2,
         "YYYY-MM-DD"},
        {"export of no company", {"export", "items", "--company", "7"}, 1, "There is no company 7"},
        {"disable no user", {"user", "disable", "nobody"}, 1, "There is no user nobody"},
        {"remove no user", {"user", "remove", "nobody"}, 1, "There is no user nobody"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row gets the same valid customer file as input, read by those that import from
        // "-". The import into company 7 is thus refused for its company and not for its content.
        const Outcome outcome = run(row.args, "CODE,NAME\nX,Y\n");
        EXPECT_EQ(outcome.status, row.status);
        EXPECT_THAT(outcome.err, HasSubstr(row.expected));
    }
    // The lists must show just what the two commands at the top created, with no trace of the
    // refused rows.
    EXPECT_EQ(run({"company", "list"}).out, "ID\tCODE\tNAME\n1\tC1\tFirst\n");
    EXPECT_EQ(run({"series", "list", "--company", "1"}).out.find("Again"), std::string::npos);
}

// A login the engine's cache vouches for is still held to the user as the store has them at
// each query: disabled, removed, given a new password or throttled, they are refused as an
// unknown name is; and a bad statement is not looked at before the login.
TEST_P(MasterDataCommands, ACachedLoginFollowsTheUserInTheStore)
{
    ASSERT_EQ(run({"company", "add", "C1", "First"}).status, 0);
    ASSERT_EQ(run({"import", "customers", "--company", "1", file("customers.csv", kCustomers)}).status, 0);
    const engine::PasswordHasher hasher(engine::PasswordCost::Minimum);
    const std::string customers = customerQuery(1);
    const std::string bad = "DELETE FROM CUSTOMER";
    const auto accepted = HasSubstr("Παπαδόπουλος");
    const auto refused = ::testing::Eq(std::string(engine::kInvalidLogin));
    const auto throttled = ::testing::StartsWith("Too many failed logins");
    // An error that is neither XML nor the login refusal: with a good password the statement
    // itself must be what is complained about.
    const auto notAPacket = ::testing::AllOf(Not(::testing::StartsWith("<")), Not(refused));
    struct Row {
        const char* name;
        // Runs between the login that fills the cache and the query being checked; an empty
        // function means nothing happens in between.
        std::function<void(engine::Engine&)> change;
        const char* password;
        // A reference to customers or bad above, both of which outlive the table.
        const std::string& sql;
        ::testing::Matcher<std::string> reply;
    } rows[] = {
        {"unchanged", {}, "pw-1", customers, accepted},
        {"disabled",
         [&](engine::Engine&) {
             // In a lambda ASSERT returns from the lambda alone, so after a failure here the row's
             // final query still runs.
             ASSERT_EQ(run({"user", "disable", "eleni"}).status, 0);
         },
         "pw-1", customers, refused},
        {"removed",
         [&](engine::Engine&) {
             ASSERT_EQ(run({"user", "remove", "eleni"}).status, 0);
         },
         "pw-1", customers, refused},
        {"given a new password",
         [&](engine::Engine&) {
             // Made through a store of its own, not through the engine, so the engine has to
             // notice the change in the database.
             engine::changePassword(*store::openStore(database, false), hasher, "eleni", "pw-2");
         },
         "pw-1", customers, refused},
        {"with the new password",
         [&](engine::Engine&) {
             // The counterpart of the row before: the same change, but the new password is
             // accepted, so it is the old password that is refused and not the user.
             engine::changePassword(*store::openStore(database, false), hasher, "eleni", "pw-2");
         },
         "pw-2", customers, accepted},
        {"throttled after failures",
         [&](engine::Engine& vouching) {
             // Five wrong guesses, with their replies ignored, are enough that even the right
             // password is then turned away.
             for (int i = 0; i < 5; ++i) vouching.query(customers, engine::Credentials{"eleni", "guess"});
         },
         "pw-1", customers, throttled},
        {"a wrong password with a bad statement", {}, "wrong", bad, refused},
        {"a bad statement", {}, "pw-1", bad, notAPacket},
    };
    // Each row begins with the user added anew and an engine of its own, so no row inherits
    // another's cache or failures: the one after the throttled row expects a plain refusal.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        engine::addUser(*store::openStore(database, false), hasher, "eleni", 1, "pw-1");
        const std::unique_ptr<engine::Engine> vouching = engine();
        // This successful login is what the engine may remember; without it the final query would
        // not test a cached login at all.
        ASSERT_THAT(vouching->query(customers, engine::Credentials{"eleni", "pw-1"}), accepted);
        if (row.change) row.change(*vouching);
        EXPECT_THAT(vouching->query(row.sql, engine::Credentials{"eleni", row.password}), row.reply);
        // Frees the name for the next row's addUser. The status is ignored because in the
        // "removed" row the user is already gone and the command reports 1.
        run({"user", "remove", "eleni"});
    }
}

// The parameter doubles as the last part of the test name, so it must keep to letters, digits and
// underscores. SetUp compares it with "sqlite" and takes any other value for PostgreSQL.
INSTANTIATE_TEST_SUITE_P(BothStores, MasterDataCommands, ::testing::Values("sqlite", "postgres"),
                         [](const auto& name) { return name.param; });

}  // namespace
}  // namespace velquora::vlqserver
