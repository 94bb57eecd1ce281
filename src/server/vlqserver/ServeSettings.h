#pragma once
// What vlqserver serve runs with: each setting is a flag (--name VALUE) and a key of the
// settings file (name = value). A flag wins over the file; secrets never come from either
// (PGPASSWORD and friends stay in the environment, where libpq reads them).
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"
#include "server/http/ServerLog.h"
#include "server/store/postgres/PostgresStore.h"
#include "server/vlqserver/Arguments.h"

namespace velquora::vlqserver {

inline constexpr const char* kDefaultSettingsFile = "/etc/velquora/vlqserver.conf";

struct ServeSettings {
    std::string database;
    http::ServerOptions server;
    engine::EngineOptions engine;
    http::LogLevel logLevel = http::LogLevel::Info;
    http::LogFormat logFormat = http::LogFormat::Text;
    // Lines start with their syslog priority ("<3>"...) for journald; unset: when standard
    // error is the journal's stream (JOURNAL_STREAM).
    std::optional<bool> logPriority;
    bool metrics = true;
    bool metricsInserts = false;  // /metrics shows vlqserver_inserts_total
    // The fewest characters of a password 'user add' and 'user passwd' take.
    std::size_t minPasswordLength = 8;
    store::postgres::ReconnectDelays reconnect;
    // PostgreSQL connections of this process (ConnectionPolicy).
    std::size_t poolSize = store::postgres::ConnectionPolicy{}.poolSize;
    std::chrono::milliseconds poolWait = store::postgres::ConnectionPolicy{}.poolWait;
    // After SIGTERM: how long /v1/ready fails while the server still serves everything.
    std::chrono::milliseconds drainPeriod{5'000};
    std::string settingsFile;  // the file that was read; empty when none
    // Each setting given, by name, as the flag or the file wrote it: what a reload compares.
    std::map<std::string, std::string> given;
};

// A settings file that cannot be used: each mistake "FILE:LINE: reason" (or the file's own
// trouble: missing, unreadable). what() holds them one a line. Exit status 2, like a
// command line that cannot be used.
class SettingsFileError : public std::runtime_error {
public:
    explicit SettingsFileError(std::vector<std::string> mistakes);
    const std::vector<std::string>& mistakes() const { return mistakes_; }

private:
    std::vector<std::string> mistakes_;
};

// Reads --config FILE (or defaultFile when it exists) and the flags. Throws UsageError for
// a flag it cannot use and SettingsFileError with every mistake of the file (unknown key,
// bad value, a line that is no setting); a missing --config file or an unreadable one is
// one too. Other options may be let through (the administration commands' own).
ServeSettings readServeSettings(const std::vector<std::string>& args, const std::string& defaultFile);

// Whether the setting can change while serving (SIGHUP); the others need a restart.
bool changesWhileServing(const std::string& name);

// The database an administration command works on: its --database, else the settings
// file's (its --config FILE, else defaultFile when it exists), read as serve reads it.
std::string databaseOf(const Arguments& arguments, const std::string& defaultFile = kDefaultSettingsFile);
// The settings an administration command goes by: the file's (as for databaseOf), with its
// --database over the file's.
ServeSettings adminSettingsOf(const Arguments& arguments,
                              const std::string& defaultFile = kDefaultSettingsFile);

// One line per setting for the usage text.
std::string serveSettingsUsage();

}  // namespace velquora::vlqserver
