#pragma once
// A VFS over the system's own in which every temporary file (a sort's runs, a temporary table
// or index, a statement journal) may grow to at most a bound: a write past it fails with
// SQLITE_FULL, and so does the statement. The query connections open through it, so one
// query cannot fill the disk with temporary files; the database files themselves pass through
// untouched.
#include <cstdint>

namespace velquora::store::sqlite {

// Registers the VFS for this bound once (later calls with the same bound return the same
// name) and returns its name, for sqlite3_open_v2.
const char* boundedTempVfs(std::int64_t bytesPerFile);

}  // namespace velquora::store::sqlite
