#pragma once
// The library's own settings, read at each connect. In order of precedence: the environment
// (DVK_SERVER, DVK_DATABASE, DVK_CA_FILE, DVK_TIMEOUT), the user's file
// $XDG_CONFIG_HOME/velquora/dvk.conf (default ~/.config/...), the system's file
// /etc/velquora/dvk.conf. A server name given to DVKConnect comes before all of them.
//
// Where to connect is decided by the first of these that names a server or a database (a
// server before a database at the same level), so DVK_DATABASE points one program at a local
// database even when a file names the company's server. The other keys each come from the
// first level that has them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dvk::transport {

struct Settings {
    std::string server;    // host, host:port or a URL; empty = the embedded engine on database
    std::string database;  // the embedded engine's SQLite file; empty = no home to put it in
    // Nothing named a server or a database: database is the default path, and the user is
    // told so.
    bool databaseByDefault = false;
    std::string defaultDatabase;  // $XDG_DATA_HOME/velquora/velquora.db
    // DVK_DEFAULT_DATABASE=no: with nothing named, connecting fails instead of taking (and
    // making) the default database; for programs that write, which must never write there.
    bool defaultDatabaseAllowed = true;
    bool create = false;               // create = yes: a named database that does not exist is made
    std::string caFile;                // extra trusted certificates (PEM) for https
    std::chrono::seconds timeout{60};  // for a reply; the connect-time health check keeps its own
    std::uint64_t maxReplyBytes = 256ULL << 20;
};

// A variable that is unset and one that is set to the empty text mean the same.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SettingsFiles {
    std::string user;  // empty when there is no home to look in
    std::string system;
};

// The user's file from XDG_CONFIG_HOME (absolute) or HOME; the system's is
// /etc/velquora/dvk.conf unless DVK_SYSTEM_CONF names another (tests, unusual installs).
SettingsFiles settingsFilesFrom(const EnvironmentLookup& lookup);

// A file that does not exist is skipped. Throws TransportError (Setting) for a file that
// cannot be read ("cannot read FILE: reason"), an unknown key or a bad value ("FILE:LINE:
// reason"), and a bad DVK_TIMEOUT.
Settings settingsFrom(const EnvironmentLookup& lookup, const SettingsFiles& files);
Settings settingsFromEnvironment();

}  // namespace dvk::transport
