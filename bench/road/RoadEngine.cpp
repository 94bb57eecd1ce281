// The customer query's road inside one process, stage by stage, against its floors:
//   the engine's query to reply  vs  SQLite stepping every row + our writer writing the same bytes;
//   the client's side            vs  loading the packet alone.
// Usage: road_engine DATABASE [repeats] [row limit (raises the time limit with it)]
// Prints "key value" lines (milliseconds unless the key says otherwise) for bench/road/run.sh.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "clientdata/packet/PacketBuilder.h"
#include "common/CpuTimes.h"
#include "server/engine/Engine.h"
#include "server/engine/PasswordHasher.h"
#include "server/engine/ResultPacket.h"
#include "server/store/sqlite/SqliteStore.h"
#include "text/CodePage.h"
#include "text/Utf.h"

namespace {

using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldDef;
namespace packet = dvk::clientdata::packet;

const char* const kSql = "SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=1";

using dvk::bench::cpuMs;
using dvk::bench::medianMs;

// The floor: the same SELECT straight on SQLite, every row stepped and written with our
// writer into the same packet bytes, fields known beforehand.
std::string selectAndWrite(sqlite3* db, const std::vector<FieldDef>& fields, std::size_t reserve)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr);
    packet::PacketBuilder builder(fields, packet::PacketForm::Characters);
    builder.reserve(reserve);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        builder.beginRow();
        builder.integer(0, sqlite3_column_int64(stmt, 0));
        for (int c = 1; c < 3; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            builder.utf8Text(c,
                             std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
        builder.endRow();
    }
    sqlite3_finalize(stmt);
    return builder.finish();
}

std::size_t selectAlone(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kSql, -1, &stmt, nullptr);
    std::size_t bytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
        for (int c = 1; c < 3; ++c) {
            sqlite3_column_text(stmt, c);
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        }
    }
    sqlite3_finalize(stmt);
    return bytes;
}

void print(const char* key, double value)
{
    std::printf("%s %.3f\n", key, value);
}

}  // namespace

// One password check at the engine's strength, alone: the least of a few, each with the fresh
// memory it maps, as a process that checks once pays it.
double passwordCheckMs()
{
    const velquora::engine::PasswordHasher hasher(velquora::engine::PasswordCost::Interactive);
    const std::string stored = hasher.hash("demo");
    double least = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double before = cpuMs();
        if (!hasher.verify(stored, "demo")) return -1;
        least = std::min(least, cpuMs() - before);
    }
    return least;
}

// The engine's reply pieces, as its default options make them.
constexpr std::size_t kPieceBytes = std::size_t{256} * 1024;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: road_engine DATABASE [repeats] [row limit]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
    velquora::engine::EngineOptions options;
    if (argc > 3) {
        // A larger limit is for a larger table: its time limit grows with it (wall time, and
        // this machine may be shared).
        options.queryRowLimit = std::strtoull(argv[3], nullptr, 10);
        options.queryTimeLimit =
            std::max(options.queryTimeLimit, std::chrono::milliseconds(options.queryRowLimit / 5));
    }

    auto engine = velquora::engine::openEngine(velquora::store::sqlite::openSqliteStore(path, {}), options);
    const velquora::engine::Credentials who{"demo", "demo"};
    const double beforeFirst = cpuMs();
    const std::string reply = engine->query(kSql, who);  // pays the password check once
    const double firstQuery = cpuMs() - beforeFirst;
    if (reply.empty() || reply.front() != '<') {
        std::fprintf(stderr, "road_engine: %s\n", reply.c_str());
        return 1;
    }
    const std::string ansi = dvk::text::utf8ToAnsi(reply);
    ClientDataSet loaded("T");
    packet::loadFromPacket(loaded, ansi);
    std::vector<FieldDef> fields;
    for (int f = 0; f < loaded.fieldCount(); ++f) fields.push_back(loaded.field(f).def());

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (selectAndWrite(db, fields, reply.size()) != reply) {
        std::fprintf(stderr, "road_engine: the floor does not write the engine's bytes\n");
        return 1;
    }

    auto store = velquora::store::sqlite::openSqliteStore(path, {});
    velquora::store::QueryLimits limits;
    limits.rows = options.queryRowLimit;
    limits.time = options.queryTimeLimit;
    const velquora::store::ResultRows rows = store->queryRows(1, kSql, limits);

    std::size_t sink = 0;
    const auto ms =
        medianMs(repeats, {
                              [&] { sink += selectAndWrite(db, fields, reply.size()).size(); },
                              [&] { sink += selectAlone(db); },
                              [&] { sink += engine->query(kSql, who).size(); },
                              [&] { sink += store->queryRows(1, kSql, limits).rowCount(); },
                              [&] { sink += velquora::engine::resultPacket(rows).size(); },
                              [&] {
                                  // As the program takes it: into 1253 a piece at a time.
                                  dvk::text::AnsiFromUtf8Pieces pieces;
                                  for (std::size_t at = 0; at < reply.size(); at += kPieceBytes)
                                      pieces.append(std::string_view(reply).substr(at, kPieceBytes));
                                  sink += std::move(pieces).finish().size();
                              },
                              [&] {
                                  ClientDataSet table("T");
                                  packet::loadFromPacket(table, ansi);
                                  sink += static_cast<std::size_t>(table.recordCount());
                              },
                          });
    sqlite3_close(db);

    std::printf("rows %d\npacket_bytes %zu\n", loaded.recordCount(), ansi.size());
    print("first_query", firstQuery);
    print("password_check", passwordCheckMs());
    print("floor_select_write", ms[0]);
    print("floor_select", ms[1]);
    print("engine_query", ms[2]);
    print("stage_store_rows", ms[3]);
    print("stage_packet", ms[4]);
    print("stage_ansi", ms[5]);
    print("stage_load", ms[6]);
    return sink == 0 ? 1 : 0;
}
