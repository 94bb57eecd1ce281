#pragma once
// The library's own settings, read from its environment at each connect.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dvk::transport {

struct Settings {
    std::string server;    // DVK_SERVER: host, host:port or a URL; empty = embedded engine
    std::string database;  // DVK_DATABASE, else $XDG_DATA_HOME/velquora/velquora.db; empty = no home
    std::string caFile;    // DVK_CA_FILE: extra trusted certificates (PEM) for https
};

// A variable that is unset and one that is set to the empty text mean the same.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

Settings settingsFrom(const EnvironmentLookup& lookup);
Settings settingsFromEnvironment();

}  // namespace dvk::transport
