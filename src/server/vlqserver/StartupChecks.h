#pragma once
// What serve checks before it takes requests, so an operator hears the cause at once rather
// than from the first write that fails.
#include <string>

namespace velquora::vlqserver {

// Throws std::runtime_error when the running user cannot write the SQLite database file or
// the folder it is in (SQLite keeps its -wal and -shm files beside the database).
void checkSqliteWritable(const std::string& path);

}  // namespace velquora::vlqserver
