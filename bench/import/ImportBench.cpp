// vlqserver import customers on SQLite and PostgreSQL against sqlite3 .import and psql
// \copy of the same CSV (on PostgreSQL also into tables shaped as CUSTOMER), and vlqserver
// export documents against the same join written as CSV by sqlite3 and by psql \copy.
// Every figure from this one run, each the best of a few.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PostgresCluster.h"
#include "TempDir.h"
#include "server/engine/DemoData.h"
#include "server/engine/Setup.h"
#include "server/store/open/OpenStore.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/vlqserver/CsvWriter.h"
#include "server/vlqserver/Subcommands.h"

namespace {

using Clock = std::chrono::steady_clock;
using velquora::vlqserver::CsvWriter;

// Wall time is needed here because the peers run as child processes, whose work would not show in
// this process's own processor time.
double seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine is shared: each figure is the best of a few runs, ours and the peers' taken
// in turn so a busy moment does not fall on one side only.
constexpr int kRuns = 3;

using Work = std::function<void(int run)>;

// prepare(run) sets up the run's fresh targets, untimed. The best time of each work.
std::vector<double> bestOf(const Work& prepare, const std::vector<Work>& works)
{
    // The starting value is larger than any real time in seconds, so the first run always replaces
    // it.
    std::vector<double> best(works.size(), 1e9);
    for (int run = 0; run < kRuns; ++run) {
        // Called outside seconds(), so creating databases and emptying tables is not charged to
        // either side.
        prepare(run);
        // Results keep the order of works, and callers read them by that index: ours is 0 and the
        // peers follow.
        for (std::size_t i = 0; i < works.size(); ++i)
            best[i] = std::min(best[i], seconds([&] { works[i](run); }));
    }
    return best;
}

// The command goes through the shell, which lets callers use quoting and redirection. A status
// other than zero throws, so a failed peer ends the benchmark instead of leaving a misleadingly
// short time.
void shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Makes one shell word of the text. The text must hold no single quote itself, since that would
// end the word early; kJoin and the \copy commands passed here are written without any.
std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

// The column order matters beyond the header line: the psql peers skip that line and match the
// five fields by position, so a change here needs the same change in the scratch table and in the
// list of names in postgresRun.
void writeCustomers(const std::string& path, int count)
{
    velquora::engine::DemoVolumes volumes;
    volumes.customers = count;
    volumes.items = 1;
    const auto companies = velquora::engine::demoCompanies(volumes, [] { return std::string("x"); });
    std::ofstream file(path, std::ios::binary);
    CsvWriter csv(file);
    csv.field("CODE").field("NAME").field("AFM").field("CITY").field("PHONE").endRecord();
    for (const auto& c : companies.front().customers)
        csv.field(c.code).field(c.name).field(c.taxId).field(c.city).field(c.phone).endRecord();
    csv.flush();
}

// The command as an administrator runs it; its report is shown only when it fails.
void command(const std::vector<std::string>& args)
{
    // The subcommands are called as functions in this process, so our times hold no process start,
    // while those of the peers do. Import gets an empty input stream.
    std::istringstream in;
    std::ostringstream out, err;
    const std::string verb = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Starting from failure means that a verb not matched below throws instead of passing as done.
    int status = 1;
    if (verb == "company") status = velquora::vlqserver::runCompany(rest, out);
    if (verb == "series") status = velquora::vlqserver::runSeries(rest, out);
    if (verb == "import") status = velquora::vlqserver::runImport(rest, in, out, err);
    if (verb == "export") status = velquora::vlqserver::runExport(rest, out, err);
    if (status != 0) throw std::runtime_error("vlqserver " + verb + " failed: " + err.str());
}

// A company with a series, a thousand customers and some items, and count documents of
// one line each, written straight in SQL: the export is what is measured.
const char* kDocumentsSql =
    "INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE) "
    "SELECT 1, 1, i, 'ΤΠΑ-' || i, %s, 1 + i %% 1000, 'demo', 2.5 FROM %s; "
    "INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE) "
    "SELECT 1, ID, 1, 1 + ID %% 50, 2, 1.25, 2.5 FROM FINTRADE;";

// The literals join into a single line, which psql's \copy needs, and hold no single quotes, which
// quoted() needs. With every document on the same date, the order comes down to F.ID.
const char* kJoin =
    "SELECT S.CODE, F.DSRNUMBER, F.TRADECODE, F.FTRDATE, C.CODE, M.CODE, L.PRIMARYQTY, L.PRICE, L.LINEVALUE, "
    "F.USERNAME FROM FINTRADE F JOIN DOCSERIES S ON S.CODEID = F.DSRID JOIN CUSTOMER C ON C.ID = F.CUSID "
    "JOIN STORETRADELINES L ON L.FTRID = F.ID JOIN MATERIAL M ON M.ID = L.ITEID WHERE F.COMID = 1 "
    "ORDER BY F.FTRDATE, F.ID, L.LINENUM";

// date arrives with its SQL quotes, because the two databases are given different literals;
// numbers is a row source with a column i. In the template %% becomes a single %, so document 999
// gets customer 1000 and document 1000 gets customer 1.
std::string documentsSql(const char* date, const std::string& numbers)
{
    char sql[1024];
    // snprintf cuts off what does not fit, so a longer template or row source needs a larger
    // buffer.
    std::snprintf(sql, sizeof sql, kDocumentsSql, date, numbers.c_str());
    return sql;
}

// Expects a newly created database: the document SQL names company 1 and series 1 outright. The
// company comes first because the series and both imports refer to it.
void prepareCompany(const std::string& database, const dvk::testsupport::TempDir& dir)
{
    command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", database});
    command({"series", "add", "--company", "1", "ΤΠΑ", "Τιμολόγιο Πώλησης Α", "--database", database});
    const std::string customers = dir.file("prepare-customers.csv");
    // The documents use customer ids 1 to 1000, so this count must match the 1000 in
    // kDocumentsSql.
    writeCustomers(customers, 1000);
    command({"import", "customers", "--company", "1", customers, "--database", database});
    const std::string items = dir.file("prepare-items.csv");
    {
        // The inner block closes the file, and so writes out its buffer, before the import reads
        // it.
        std::ofstream file(items, std::ios::binary);
        file << "CODE,DESCRIPTION,WHSPRICE\n";
        // Row 7 reads E7, Είδος 7, 7.5. The fifty items cover the ids that 1 + ID % 50 can give.
        for (int i = 1; i <= 50; ++i) file << "E" << i << ",Είδος " << i << "," << i << ".5\n";
    }
    command({"import", "items", "--company", "1", items, "--database", database});
}

void report(const char* what, int rows, double ours, const char* peerName, double peer)
{
    // A ratio above 1 means ours is slower: 100,000 rows in 2 s against 1 s print 50,000 and
    // 100,000 rows/s and 2.00x.
    std::printf("%-40s %8.3f s %10.0f rows/s | %-22s %8.3f s %10.0f rows/s | ratio %.2fx\n", what, ours,
                rows / ours, peerName, peer, rows / peer, ours / peer);
}

void sqliteRun(int customers, int documents, const dvk::testsupport::TempDir& dir, const std::string& csv)
{
    // The run number is part of both file names, so no import meets rows left by an earlier run.
    const auto database = [&](int run) { return dir.file("bench" + std::to_string(run) + ".db"); };
    const auto scratch = [&](int run) { return dir.file("scratch" + std::to_string(run) + ".db"); };
    const auto import = bestOf(
        [&](int run) {
            // Only our side needs a schema and a company; sqlite3 creates the scratch table itself
            // from the header line of the CSV.
            velquora::engine::createDatabase(*velquora::store::openStore(database(run), true), {});
            command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", database(run)});
        },
        {[&](int run) {
             command({"import", "customers", "--company", "1", csv, "--database", database(run)});
         },
         [&](int run) { shell("sqlite3 " + quoted(scratch(run)) + " -csv '.import " + csv + " scratch'"); }});
    report("SQLite import customers", customers, import[0], "sqlite3 .import", import[1]);

    const std::string exports = dir.file("export.db");
    velquora::engine::createDatabase(*velquora::store::openStore(exports, true), {});
    prepareCompany(exports, dir);
    {
        // The block closes this connection before the exports open the same file.
        velquora::store::sqlite::Connection connection(exports, SQLITE_OPEN_READWRITE);
        // One transaction holds both inserts, so the rows are not committed statement by
        // statement.
        connection.exec("BEGIN");
        connection.exec(
            documentsSql("'2024-03-15 00:00:00'",
                         "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(documents) + ") SELECT i FROM n)")
                .c_str());
        connection.exec("COMMIT");
    }
    // Both exports only read the database, so there is nothing to prepare between runs.
    const auto exported = bestOf([](int) {}, {[&](int) {
                                                  command({"export", "documents", "--company", "1",
                                                           dir.file("documents.csv"), "--database", exports});
                                              },
                                              [&](int) {
                                                  // The output is redirected to a file so that the
                                                  // peer, like our export, pays for writing its CSV.
                                                  shell("sqlite3 -csv " + quoted(exports) + " " +
                                                        quoted(kJoin) + " > " + quoted(dir.file("peer.csv")));
                                              }});
    report("SQLite export documents", documents, exported[0], "sqlite3 -csv SELECT", exported[1]);
}

void postgresRun(int customers, int documents, const dvk::testsupport::TempDir& dir, const std::string& csv)
{
    dvk::testsupport::PostgresCluster cluster(true);
    // -X skips the user's psql start-up file, so local settings cannot alter the run. The trailing
    // space lets callers append their arguments directly.
    const std::string psql = dvk::testsupport::PostgresCluster::binDir() + "/psql -X -q -h 127.0.0.1 -p " +
                             std::to_string(cluster.port()) + " -U postgres ";
    // The bare peer fills a table of five text columns. The same rows into a table shaped
    // as CUSTOMER (typed columns, its id, its unique code per company) and then with its
    // reference to COMPANY too show what the server's own work on the real table costs.
    const std::string peers = cluster.createDatabase("peers");
    // The full schema is needed here because the peer tables are copied from CUSTOMER, and the
    // company added next gives the foreign key a row to point to.
    velquora::engine::createDatabase(*velquora::store::openStore(peers, true), {});
    command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", peers});
    // LIKE with INCLUDING ALL copies defaults and indexes but not foreign keys, so keyed and
    // referencing differ only by the constraint added at the end. COMID gets a default because the
    // CSV has no such column.
    cluster.psql(
        "peers",
        "CREATE TABLE scratch (code TEXT, name TEXT, afm TEXT, city TEXT, phone TEXT); "
        "CREATE TABLE keyed (LIKE CUSTOMER INCLUDING ALL); ALTER TABLE keyed ALTER COMID SET DEFAULT 1; "
        "CREATE TABLE referencing (LIKE CUSTOMER INCLUDING ALL); "
        "ALTER TABLE referencing ALTER COMID SET DEFAULT 1; "
        "ALTER TABLE referencing ADD FOREIGN KEY (COMID) REFERENCES COMPANY (ID)");
    // \copy makes psql read the file and send it to the server. Empty columns means every column
    // in table order, which suits scratch; the other two tables have more columns and need the
    // list.
    const auto copyInto = [&](const std::string& table, const std::string& columns) {
        shell(psql + "-d peers -c " +
              quoted("\\copy " + table + columns + " FROM " + csv + " WITH (FORMAT csv, HEADER)"));
    };
    const std::string named = " (CODE, NAME, AFM, CITY, PHONE)";
    std::vector<std::string> databases;
    const auto import = bestOf(
        [&](int run) {
            // bestOf prepares runs 0, 1, 2 in order, so the name pushed here sits at the index the
            // import below looks up.
            databases.push_back(cluster.createDatabase("bench" + std::to_string(run)));
            velquora::engine::createDatabase(*velquora::store::openStore(databases.back(), true), {});
            command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", databases.back()});
            // The peer tables are reused in each run; without emptying them, the second copy would
            // break the unique code in keyed and referencing.
            cluster.psql("peers", "TRUNCATE scratch, keyed, referencing");
        },
        {[&](int run) {
             command({"import", "customers", "--company", "1", csv, "--database",
                      databases.at(static_cast<std::size_t>(run))});
         },
         [&](int) { copyInto("scratch", ""); }, [&](int) { copyInto("keyed", named); },
         [&](int) { copyInto("referencing", named); }});
    // Our one import time is set against three peers in turn, each doing more of the work that the
    // real table demands.
    report("PostgreSQL import customers", customers, import[0], "psql \\copy FROM", import[1]);
    report("  peer: CUSTOMER's columns and keys", customers, import[0], "psql \\copy, keyed", import[2]);
    report("  peer: and its COMPANY reference", customers, import[0], "psql \\copy, referencing", import[3]);

    const std::string exports = cluster.createDatabase("exports");
    velquora::engine::createDatabase(*velquora::store::openStore(exports, true), {});
    prepareCompany(exports, dir);
    // With statistics, as autovacuum leaves a real database: without them both sides get a
    // plan of nested loops guessed for a handful of rows.
    cluster.psql("exports",
                 documentsSql("'2024-03-15'", "generate_series(1, " + std::to_string(documents) + ") i") +
                     " ANALYZE;");
    const auto exported =
        bestOf([](int) {}, {[&](int) {
                                command({"export", "documents", "--company", "1",
                                         dir.file("pg-documents.csv"), "--database", exports});
                            },
                            [&](int) {
                                shell(psql + "-d exports -c " +
                                      quoted(std::string("\\copy (") + kJoin + ") TO " +
                                             dir.file("pg-peer.csv") + " WITH (FORMAT csv)"));
                            }});
    report("PostgreSQL export documents", documents, exported[0], "psql \\copy TO", exported[1]);
}

}  // namespace

int main(int argc, char** argv)
{
    // This count sizes the import only; the export uses the fixed thousand customers of
    // prepareCompany, and its size is set by documents.
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int documents = argc > 2 ? std::atoi(argv[2]) : 100'000;
    try {
        dvk::testsupport::TempDir dir;
        const std::string csv = dir.file("customers.csv");
        // Written once, so both databases and all the peers load the very same bytes.
        writeCustomers(csv, customers);
        // Opening at the end makes tellg return the file's size.
        std::printf("%d customers (%ld bytes of CSV), %d documents\n", customers,
                    static_cast<long>(std::ifstream(csv, std::ios::ate | std::ios::binary).tellg()),
                    documents);
        sqliteRun(customers, documents, dir, csv);
        postgresRun(customers, documents, dir, csv);
    } catch (const std::exception& e) {
        // A failure in either part ends up here. SQLite runs first, so its figures are already
        // printed if PostgreSQL fails.
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
