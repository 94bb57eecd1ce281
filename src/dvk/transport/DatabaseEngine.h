#pragma once
// The engine behind the embedded default: the library's settings turned into an open database.
#include <memory>
#include <string>

#include "server/engine/Engine.h"

namespace dvk::transport {

// The engine on a SQLite file, created with the demo data on first use (the demo users'
// password is the engine's setting VLQ_DEMO_PASSWORD). Folders and the file it creates are
// private to the user (0700, 0600): the database holds password hashes and business data.
std::shared_ptr<velquora::engine::Engine> openDatabaseEngine(const std::string& database);

}  // namespace dvk::transport
