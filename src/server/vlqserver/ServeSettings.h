#pragma once
// What vlqserver serve runs with: each setting is a flag (--name VALUE) and a key of the
// settings file (name = value). A flag wins over the file; secrets never come from either
// (PGPASSWORD and friends stay in the environment, where libpq reads them).
#include <string>
#include <vector>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"
#include "server/http/ServerLog.h"
#include "server/store/postgres/PostgresStore.h"

namespace velquora::vlqserver {

inline constexpr const char* kDefaultSettingsFile = "/etc/velquora/vlqserver.conf";

struct ServeSettings {
    std::string database;
    http::ServerOptions server;
    engine::EngineOptions engine;
    http::LogLevel logLevel = http::LogLevel::Info;
    http::LogFormat logFormat = http::LogFormat::Text;
    bool metrics = true;
    store::postgres::ReconnectDelays reconnect;
    // PostgreSQL connections of this process (ConnectionPolicy).
    std::size_t poolSize = store::postgres::ConnectionPolicy{}.poolSize;
    std::chrono::milliseconds poolWait = store::postgres::ConnectionPolicy{}.poolWait;
    std::string settingsFile;  // the file that was read; empty when none
};

// Reads --config FILE (or defaultFile when it exists) and the flags. Throws UsageError for
// a flag it cannot use and dvk::Error "FILE:LINE: reason" for a line of the file (unknown
// key, bad value); a missing --config file or an unreadable one is an error too.
ServeSettings readServeSettings(const std::vector<std::string>& args, const std::string& defaultFile);

// One line per setting for the usage text.
std::string serveSettingsUsage();

}  // namespace velquora::vlqserver
