#include "dvk/transport/Settings.h"

#include <cstdlib>

namespace dvk::transport {

namespace {

std::string valueOf(const EnvironmentLookup& lookup, std::string_view name)
{
    return lookup(name).value_or(std::string());
}

// XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
std::string defaultDatabase(const EnvironmentLookup& lookup)
{
    std::string dataHome = valueOf(lookup, "XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') {
        const std::string home = valueOf(lookup, "HOME");
        if (home.empty()) {
            return {};
        }
        dataHome = home + "/.local/share";
    }
    return dataHome + "/velquora/velquora.db";
}

}  // namespace

Settings settingsFrom(const EnvironmentLookup& lookup)
{
    Settings settings;
    settings.server = valueOf(lookup, "DVK_SERVER");
    settings.database = valueOf(lookup, "DVK_DATABASE");
    settings.caFile = valueOf(lookup, "DVK_CA_FILE");
    if (settings.database.empty()) {
        settings.database = defaultDatabase(lookup);
    }
    return settings;
}

Settings settingsFromEnvironment()
{
    return settingsFrom([](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    });
}

}  // namespace dvk::transport
