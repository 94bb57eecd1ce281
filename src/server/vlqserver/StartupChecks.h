#pragma once
// What serve checks before it takes requests, so an operator hears the cause at once rather
// than from the first write that fails.
#include <string>
#include <vector>

#include "server/engine/Engine.h"

namespace velquora::vlqserver {

// Throws std::runtime_error when the running user cannot write the SQLite database file or
// the folder it is in (SQLite keeps its -wal and -shm files beside the database).
void checkSqliteWritable(const std::string& path);

// The demo users whose password is still the demo password (the setting VLQ_DEMO_PASSWORD,
// else "demo"), found by logging in as each: one password check each.
std::vector<std::string> usersWithTheDemoPassword(engine::Engine& engine);

}  // namespace velquora::vlqserver
