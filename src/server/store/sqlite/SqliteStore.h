#pragma once
// The store on one SQLite database file, in WAL mode.
#include <memory>
#include <string>

#include "server/store/Store.h"

namespace velquora::store::sqlite {

struct SqliteOptions {
    // Create the file (owner-only) and its folder when missing, and accept a database
    // without tables (the caller then calls createSchema).
    bool create = false;
    int busyTimeoutMs = 10'000;
};

// The database holds password hashes: creates the file owner-only (0600) and its missing
// folders (0700), whatever the umask; an existing file loses any rights of group and
// others. True when it had such rights.
bool preparePrivateFile(const std::string& path);

// Throws StoreError when the database cannot be opened, or lacks the schema and create is off.
std::shared_ptr<Store> openSqliteStore(const std::string& path, const SqliteOptions& options);

}  // namespace velquora::store::sqlite
