#pragma once
// The store on one SQLite database file, in WAL mode.
#include <cstdint>
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

struct SqliteOptions {
    // Create the file and its folders when missing, owner-only (preparePrivateFile), and accept a database
    // without tables (the caller then calls createSchema).
    bool create = false;
    int busyTimeoutMs = 10'000;
    // Queries read the file through a memory map of at most this many bytes (0: through
    // read calls): a large SELECT then copies no page out of the system's cache.
    std::int64_t queryMapBytes = 256LL << 20;
    // The most one temporary file of a query may hold (its sorts, temporary tables): past it
    // the query fails, so one query cannot fill the disk.
    std::int64_t queryTempFileBytes = 256LL << 20;
    // The writing connections run the file's triggers. Off: the schema has none, so one in
    // the file is planted. Tests turn it on to stop a write midway with a trigger of their own.
    bool runFileTriggers = false;
};

// Throws StoreError when the database cannot be opened, or lacks the schema and create is off.
std::shared_ptr<Store> openSqliteStore(const std::string& path, const SqliteOptions& options);

}  // namespace velquora::store::sqlite
