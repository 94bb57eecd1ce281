// Round trips through libdvk's embedded engine against the same SELECT straight on SQLite
// (the floor), and inserts per second. Prints the ratio of the two query rates at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "DVK.h"

namespace {

// "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1" as the client sends it
// (Windows-1253) and as SQLite takes it (UTF-8).
const char* const kCustomersAnsi =
    "SELECT ID, CODE \xCA\xF9\xE4\xE9\xEA\xFC\xF2, NAME \xC5\xF0\xF9\xED\xF5\xEC\xDF\xE1 FROM CUSTOMER WHERE "
    "COMID=1";
const char* const kCustomersUtf8 = "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1";

std::u16string take(DVKVariant reply)
{
    std::u16string text(static_cast<const char16_t*>(reply.data), static_cast<size_t>(reply.length));
    DVKFreeVariant(&reply);
    return text;
}

// One demo database for the whole run, made by the library on first connect.
struct Database {
    std::filesystem::path folder;
    std::string path;
    int32_t connection = 0;

    Database()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dvk-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        // The default database of a data folder of its own: the library creates only that one.
        path = (folder / "velquora" / "velquora.db").string();
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        ::unsetenv("DVK_DATABASE");
        ::setenv("VLQ_DEMO_PASSWORD", "demo", 1);
        ::unsetenv("DVK_SERVER");
        connection = DVKConnect("", 8444);
        if (connection == 0) throw std::runtime_error("libdvk cannot open " + path);
    }
    ~Database()
    {
        DVKDisConnect(connection);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Database& database()
{
    static Database instance;
    return instance;
}

void BM_CustomerQueryThroughLibdvk(benchmark::State& state)
{
    const int32_t connection = database().connection;
    if (take(DVKGetQueryData(connection, kCustomersAnsi, "demo", "demo")).substr(0, 1) != u"<") {
        state.SkipWithError("the customer query failed");
        return;
    }
    for (auto _ : state) {
        DVKVariant reply = DVKGetQueryData(connection, kCustomersAnsi, "demo", "demo");
        benchmark::DoNotOptimize(reply.length);
        DVKFreeVariant(&reply);
    }
    state.SetItemsProcessed(state.iterations());
}

// The floor: prepare, step every row and read every column as text, as any answer must.
void BM_CustomerQueryOnSqlite(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database().path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        state.SkipWithError("sqlite3_open_v2 failed");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, kCustomersUtf8, -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
}

std::string insertCommand(long series, long customer, long item)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  " <VLQCOMMAND>\r\n   <ACTDEF>\r\n     <AUTHDATA USER=\"demo\" PASSWORD=\"demo\" />\r\n"
                  "     <ACTDATA ACTION=\"DM_INSERT\" DMCLASS=\"TSTORECUSTTRADE\" />\r\n   </ACTDEF>\r\n"
                  "   <TABLEDATA>\r\n     <FINTRADE>\r\n       <RECDATA>\r\n"
                  "         <UREC DSRID=\"%ld\" FTRDATE=\"15/3/2024\" CUSID=\"%ld\" />\r\n"
                  "       </RECDATA>\r\n     </FINTRADE>\r\n     <STORETRADELINES>\r\n       <RECDATA>\r\n"
                  "         <UREC ITEID=\"%ld\" PRIMARYQTY=\"2\" PRICE=\"3,5\" />\r\n"
                  "       </RECDATA>\r\n     </STORETRADELINES>\r\n   </TABLEDATA>\r\n </VLQCOMMAND>",
                  series, customer, item);
    return text;
}

// The first value of a column in a packet (ASCII digits only), -1 when absent.
long firstValue(const std::u16string& packet, const std::u16string& column)
{
    const size_t rows = packet.find(u"<ROW ");
    const size_t at = rows == std::u16string::npos ? rows : packet.find(u" " + column + u"=\"", rows);
    if (at == std::u16string::npos) return -1;
    long value = 0;
    for (size_t i = at + column.size() + 3; i < packet.size() && packet[i] >= u'0' && packet[i] <= u'9'; ++i)
        value = value * 10 + (packet[i] - u'0');
    return value;
}

void BM_InsertThroughLibdvk(benchmark::State& state)
{
    const int32_t connection = database().connection;
    const long series =
        firstValue(take(DVKGetQueryData(
                       connection,
                       "SELECT DISTINCT S.CODEID FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=1 AND "
                       "S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID",
                       "demo", "demo")),
                   u"CODEID");
    const long customer = firstValue(
        take(DVKGetQueryData(connection, "SELECT ID FROM CUSTOMER WHERE COMID=1", "demo", "demo")), u"ID");
    const long item = firstValue(
        take(DVKGetQueryData(connection, "SELECT ID FROM MATERIAL WHERE COMID=1", "demo", "demo")), u"ID");
    const std::string command = insertCommand(series, customer, item);
    if (take(DVKExecuteXML(connection, command.c_str())).substr(0, 1) != u"<") {
        state.SkipWithError("the insert failed");
        return;
    }
    for (auto _ : state) {
        DVKVariant reply = DVKExecuteXML(connection, command.c_str());
        benchmark::DoNotOptimize(reply.length);
        DVKFreeVariant(&reply);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_CustomerQueryThroughLibdvk)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CustomerQueryOnSqlite)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_InsertThroughLibdvk)->MinTime(2.0)->UseRealTime();

// Console output as usual, plus the ratio of the two query rates.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.iterations > 0) {
                secondsPerCall_[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
                cpuPerCall_[run.run_name.function_name] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Names carry the options ("…/min_time:2.000/real_time"): match on the function.
        const auto library = secondsPerCall_.find("BM_CustomerQueryThroughLibdvk");
        const auto floor = secondsPerCall_.find("BM_CustomerQueryOnSqlite");
        if (library == secondsPerCall_.end() || floor == secondsPerCall_.end()) return;
        std::printf(
            "\nCustomer query: %.0f round trips/s through libdvk, %.0f/s on SQLite alone; "
            "libdvk takes %.1f times the floor.\n",
            1.0 / library->second, 1.0 / floor->second, library->second / floor->second);
        // Processor time per call as "key value" lines in microseconds, for bench/road/run.sh:
        // on a shared machine waiting for a core is not our cost.
        std::printf("roundtrip_us %.3f\nroundtrip_floor_us %.3f\n", cpuPerCall_[library->first] * 1e6,
                    cpuPerCall_[floor->first] * 1e6);
    }

private:
    std::map<std::string, double> secondsPerCall_;
    std::map<std::string, double> cpuPerCall_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
