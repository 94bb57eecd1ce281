// vlqserver import customers on SQLite and PostgreSQL against sqlite3 .import and psql
// \copy of the same CSV into a scratch table, and vlqserver export documents against the
// same join written as CSV by sqlite3 and by psql \copy. Every figure from this one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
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

double seconds(const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void shell(const std::string& command)
{
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string quoted(const std::string& text)
{
    return "'" + text + "'";
}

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

// The command as an administrator runs it; its report goes to standard error.
void command(const std::vector<std::string>& args)
{
    std::istringstream in;
    std::ostringstream out;
    const std::string verb = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    int status = 1;
    if (verb == "company") status = velquora::vlqserver::runCompany(rest, out);
    if (verb == "series") status = velquora::vlqserver::runSeries(rest, out);
    if (verb == "import") status = velquora::vlqserver::runImport(rest, in, out, std::cerr);
    if (verb == "export") status = velquora::vlqserver::runExport(rest, out, std::cerr);
    if (status != 0) throw std::runtime_error("vlqserver " + verb + " failed");
}

// A company with a series, a thousand customers and some items, and count documents of
// one line each, written straight in SQL: the export is what is measured.
const char* kDocumentsSql =
    "INSERT INTO FINTRADE (COMID, DSRID, DSRNUMBER, TRADECODE, FTRDATE, CUSID, USERNAME, TOTALVALUE) "
    "SELECT 1, 1, i, 'ΤΠΑ-' || i, %s, 1 + i %% 1000, 'demo', 2.5 FROM %s; "
    "INSERT INTO STORETRADELINES (COMID, FTRID, LINENUM, ITEID, PRIMARYQTY, PRICE, LINEVALUE) "
    "SELECT 1, ID, 1, 1 + ID %% 50, 2, 1.25, 2.5 FROM FINTRADE;";

const char* kJoin =
    "SELECT S.CODE, F.DSRNUMBER, F.TRADECODE, F.FTRDATE, C.CODE, M.CODE, L.PRIMARYQTY, L.PRICE, L.LINEVALUE, "
    "F.USERNAME FROM FINTRADE F JOIN DOCSERIES S ON S.CODEID = F.DSRID JOIN CUSTOMER C ON C.ID = F.CUSID "
    "JOIN STORETRADELINES L ON L.FTRID = F.ID JOIN MATERIAL M ON M.ID = L.ITEID WHERE F.COMID = 1 "
    "ORDER BY F.FTRDATE, F.ID, L.LINENUM";

std::string documentsSql(const char* date, const std::string& numbers)
{
    char sql[1024];
    std::snprintf(sql, sizeof sql, kDocumentsSql, date, numbers.c_str());
    return sql;
}

void prepareCompany(const std::string& database, const dvk::testsupport::TempDir& dir)
{
    command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", database});
    command({"series", "add", "--company", "1", "ΤΠΑ", "Τιμολόγιο Πώλησης Α", "--database", database});
    const std::string customers = dir.file("prepare-customers.csv");
    writeCustomers(customers, 1000);
    command({"import", "customers", "--company", "1", customers, "--database", database});
    const std::string items = dir.file("prepare-items.csv");
    {
        std::ofstream file(items, std::ios::binary);
        file << "CODE,DESCRIPTION,WHSPRICE\n";
        for (int i = 1; i <= 50; ++i) file << "E" << i << ",Είδος " << i << "," << i << ".5\n";
    }
    command({"import", "items", "--company", "1", items, "--database", database});
}

void report(const char* what, int rows, double ours, const char* peerName, double peer)
{
    std::printf("%-40s %8.3f s %10.0f rows/s | %-22s %8.3f s %10.0f rows/s | ratio %.2fx\n", what, ours,
                rows / ours, peerName, peer, rows / peer, ours / peer);
}

void sqliteRun(int customers, int documents, const dvk::testsupport::TempDir& dir, const std::string& csv)
{
    const std::string database = dir.file("bench.db");
    velquora::engine::createDatabase(*velquora::store::openStore(database, true), {});
    command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", database});
    const double ours = seconds([&] {
        command({"import", "customers", "--company", "1", csv, "--database", database});
    });
    const std::string scratch = dir.file("scratch.db");
    const double peer =
        seconds([&] { shell("sqlite3 " + quoted(scratch) + " -csv '.import " + csv + " scratch'"); });
    report("SQLite import customers", customers, ours, "sqlite3 .import", peer);

    const std::string exports = dir.file("export.db");
    velquora::engine::createDatabase(*velquora::store::openStore(exports, true), {});
    prepareCompany(exports, dir);
    {
        velquora::store::sqlite::Connection connection(exports, SQLITE_OPEN_READWRITE);
        connection.exec("BEGIN");
        connection.exec(
            documentsSql("'2024-03-15 00:00:00'",
                         "(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(documents) + ") SELECT i FROM n)")
                .c_str());
        connection.exec("COMMIT");
    }
    const std::string out = dir.file("documents.csv");
    const double exported = seconds([&] {
        command({"export", "documents", "--company", "1", out, "--database", exports});
    });
    const double peerExport = seconds([&] {
        shell("sqlite3 -csv " + quoted(exports) + " " + quoted(kJoin) + " > " + quoted(dir.file("peer.csv")));
    });
    report("SQLite export documents", documents, exported, "sqlite3 -csv SELECT", peerExport);
}

void postgresRun(int customers, int documents, const dvk::testsupport::TempDir& dir, const std::string& csv)
{
    dvk::testsupport::PostgresCluster cluster(true);
    const std::string psql = dvk::testsupport::PostgresCluster::binDir() + "/psql -X -q -h 127.0.0.1 -p " +
                             std::to_string(cluster.port()) + " -U postgres ";
    const std::string database = cluster.createDatabase("bench");
    velquora::engine::createDatabase(*velquora::store::openStore(database, true), {});
    command({"company", "add", "ΑΙΓ", "Αιγαίο", "--database", database});
    const double ours = seconds([&] {
        command({"import", "customers", "--company", "1", csv, "--database", database});
    });
    cluster.psql("bench", "CREATE TABLE scratch (code TEXT, name TEXT, afm TEXT, city TEXT, phone TEXT)");
    const double peer = seconds([&] {
        shell(psql + "-d bench -c " + quoted("\\copy scratch FROM " + csv + " WITH (FORMAT csv, HEADER)"));
    });
    report("PostgreSQL import customers", customers, ours, "psql \\copy FROM", peer);

    const std::string exports = cluster.createDatabase("exports");
    velquora::engine::createDatabase(*velquora::store::openStore(exports, true), {});
    prepareCompany(exports, dir);
    cluster.psql("exports",
                 documentsSql("'2024-03-15'", "generate_series(1, " + std::to_string(documents) + ") i"));
    const std::string out = dir.file("pg-documents.csv");
    const double exported = seconds([&] {
        command({"export", "documents", "--company", "1", out, "--database", exports});
    });
    const double peerExport = seconds([&] {
        shell(psql + "-d exports -c " +
              quoted(std::string("\\copy (") + kJoin + ") TO " + dir.file("pg-peer.csv") +
                     " WITH (FORMAT csv)"));
    });
    report("PostgreSQL export documents", documents, exported, "psql \\copy TO", peerExport);
}

}  // namespace

int main(int argc, char** argv)
{
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100'000;
    const int documents = argc > 2 ? std::atoi(argv[2]) : 100'000;
    try {
        dvk::testsupport::TempDir dir;
        const std::string csv = dir.file("customers.csv");
        writeCustomers(csv, customers);
        std::printf("%d customers (%ld bytes of CSV), %d documents\n", customers,
                    static_cast<long>(std::ifstream(csv, std::ios::ate | std::ios::binary).tellg()),
                    documents);
        sqliteRun(customers, documents, dir, csv);
        postgresRun(customers, documents, dir, csv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
