/*
 * Gathers the library's settings from the environment and two configuration files. Each source
 * becomes a Level whose unset keys are nullopt, and settingsFrom merges the levels in order of
 * precedence. The place to connect to is taken from a single level, while the other keys are
 * looked up one by one through first. Values are checked as their source is read, and a bad one
 * throws a TransportError of kind Setting. The environment is reached only through an
 * EnvironmentLookup, so settingsFrom works just as well on made-up variables.
 */
#include "dvk/transport/Settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dvk/transport/TransportError.h"
#include "server/engine/RegularFile.h"
#include "text/SettingsText.h"

namespace dvk::transport {

namespace {

constexpr std::uint64_t kMaxTimeoutSeconds = 86400;
constexpr std::uint64_t kMaxReplyMiB = 4096;

// One level of settings; unset keys are nullopt.
struct Level {
    std::optional<std::string> server;
    std::optional<std::string> database;
    std::optional<std::string> caFile;
    std::optional<std::chrono::seconds> timeout;
    std::optional<bool> create;
    // Held in bytes, although the file gives the value in MiB.
    std::optional<std::uint64_t> maxReplyBytes;
};

std::string valueOf(const EnvironmentLookup& lookup, std::string_view name)
{
    return lookup(name).value_or(std::string());
}

// Turns an empty value into an unset one, so that "server =" in the user's file does not hide the
// system file's server.
std::optional<std::string> nonEmpty(std::string value)
{
    if (value.empty()) return std::nullopt;
    return value;
}

// XDG base directories: a relative XDG_DATA_HOME is invalid and ignored.
std::string defaultDatabase(const EnvironmentLookup& lookup)
{
    std::string dataHome = valueOf(lookup, "XDG_DATA_HOME");
    if (dataHome.empty() || dataHome.front() != '/') {
        const std::string home = valueOf(lookup, "HOME");
        // Empty when there is no home; openEmbedded later refuses an empty database path.
        if (home.empty()) return {};
        dataHome = home + "/.local/share";
    }
    return dataHome + "/velquora/velquora.db";
}

Level fromEnvironment(const EnvironmentLookup& lookup)
{
    Level level;
    level.server = nonEmpty(valueOf(lookup, "DVK_SERVER"));
    level.database = nonEmpty(valueOf(lookup, "DVK_DATABASE"));
    level.caFile = nonEmpty(valueOf(lookup, "DVK_CA_FILE"));
    // The environment level sets just these four keys; create and maxReplyBytes stay unset here
    // and can only come from a file.
    if (const auto timeout = nonEmpty(valueOf(lookup, "DVK_TIMEOUT"))) {
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        const unsigned long long seconds = std::strtoull(timeout->c_str(), &end, 10);
        // The first character must be a digit because strtoull itself skips blanks and takes a
        // sign, so "-1" would wrap to a huge number. The test of *end refuses "10s", errno catches
        // overflow, and the range lets 86400 through but not 0 or 86401.
        if (timeout->front() < '0' || timeout->front() > '9' || *end != '\0' || errno != 0 || seconds < 1 ||
            seconds > kMaxTimeoutSeconds)
            throw TransportError(FailureKind::Setting, "DVK_TIMEOUT: seconds from 1 to " +
                                                           std::to_string(kMaxTimeoutSeconds) + ", not '" +
                                                           *timeout + "'");
        level.timeout = std::chrono::seconds(seconds);
    }
    return level;
}

// nullopt when the file does not exist. Only a regular file of at most 1 MiB: a FIFO at the
// path would hang the caller's program, a device would fill its memory.
std::optional<std::string> readFile(const std::string& path)
{
    constexpr std::size_t kLargestFile = std::size_t{1} << 20;
    using Outcome = velquora::engine::RegularFile::Outcome;
    velquora::engine::RegularFile file = velquora::engine::readRegularFile(path, kLargestFile);
    switch (file.outcome) {
        case Outcome::Read: return std::move(file.bytes);
        case Outcome::Missing: return std::nullopt;
        case Outcome::NotRegular:
            throw TransportError(FailureKind::Setting, path + " is not a regular file (a FIFO or a device?)");
        case Outcome::TooLarge: throw TransportError(FailureKind::Setting, path + " is larger than 1 MiB");
        case Outcome::Failed: break;
    }
    // Reached for Outcome::Failed, where file.reason says why.
    throw TransportError(FailureKind::Setting, "cannot read " + path + ": " + file.reason);
}

Level fromFile(const std::string& path)
{
    Level level;
    // The user's path is empty when no home is known; that counts as a level with nothing set.
    if (path.empty()) return level;
    const auto text = readFile(path);
    if (!text) return level;
    try {
        text::SettingsText file(*text, path);
        if (const auto* s = file.find("server")) level.server = nonEmpty(s->value);
        if (const auto* s = file.find("database")) level.database = nonEmpty(s->value);
        if (const auto* s = file.find("ca-file")) level.caFile = nonEmpty(s->value);
        if (const auto* s = file.find("timeout")) {
            const auto seconds = file.number(*s, kMaxTimeoutSeconds);
            if (seconds == 0) file.fail(*s, "timeout is at least 1 second");
            level.timeout = std::chrono::seconds(seconds);
        }
        if (const auto* s = file.find("create")) level.create = file.boolean(*s);
        if (const auto* s = file.find("max-reply-mib")) {
            const auto mib = file.number(*s, kMaxReplyMiB);
            if (mib == 0) file.fail(*s, "max-reply-mib is at least 1");
            // MiB to bytes: 256 becomes 268435456.
            level.maxReplyBytes = mib << 20;
        }
        file.rejectUnknown();
    } catch (const TransportError&) {
        throw;
    } catch (const Error& e) {
        // Errors of the settings parser keep their text but become Setting failures, so callers
        // have one error type to handle.
        throw TransportError(FailureKind::Setting, e.what());
    }
    return level;
}

// Returns the key from the first level that has it. The test asks whether the optional is set, not
// what it holds: create = no in the user's file beats create = yes in the system's. With timeout
// unset in the environment, 30 in the user's file and 90 in the system's, the result is 30.
template <class T>
std::optional<T> first(const std::vector<Level>& levels, std::optional<T> Level::*key)
{
    for (const Level& level : levels) {
        if (level.*key) return level.*key;
    }
    return std::nullopt;
}

}  // namespace

SettingsFiles settingsFilesFrom(const EnvironmentLookup& lookup)
{
    SettingsFiles files;
    std::string configHome = valueOf(lookup, "XDG_CONFIG_HOME");
    // A relative path is ignored just like an unset one, as it would depend on the working
    // directory.
    if (configHome.empty() || configHome.front() != '/') {
        const std::string home = valueOf(lookup, "HOME");
        configHome = home.empty() ? std::string() : home + "/.config";
    }
    if (!configHome.empty()) files.user = configHome + "/velquora/dvk.conf";
    files.system = valueOf(lookup, "DVK_SYSTEM_CONF");
    if (files.system.empty()) files.system = "/etc/velquora/dvk.conf";
    return files;
}

Settings settingsFrom(const EnvironmentLookup& lookup, const SettingsFiles& files)
{
    // The order here is the precedence. Both files are read and checked in full even when the
    // environment already decides everything, so a mistake in either one fails the connect.
    const std::vector<Level> levels{fromEnvironment(lookup), fromFile(files.user), fromFile(files.system)};
    Settings settings;
    settings.defaultDatabase = defaultDatabase(lookup);
    const std::string allowed = valueOf(lookup, "DVK_DEFAULT_DATABASE");
    // Only the exact lower-case words pass. "No" throws, so a misspelt wish to keep the default
    // database out is not taken as consent.
    if (allowed != "" && allowed != "yes" && allowed != "no")
        throw TransportError(FailureKind::Setting, "DVK_DEFAULT_DATABASE: yes or no, not '" + allowed + "'");
    settings.defaultDatabaseAllowed = allowed != "no";
    // Stops at the first level that names a server or a database, so at most one of the two is
    // set. With DVK_DATABASE set and a server in the user's file, the loop ends at the
    // environment, server stays empty, and openTransport takes the embedded engine.
    for (const Level& level : levels) {
        if (level.server) {
            settings.server = *level.server;
            break;
        }
        if (level.database) {
            settings.database = *level.database;
            break;
        }
    }
    // Both are empty only when no level named either. The flag makes openEmbedded apply
    // defaultDatabaseAllowed and give the notice.
    if (settings.server.empty() && settings.database.empty()) {
        settings.database = settings.defaultDatabase;
        settings.databaseByDefault = true;
    }
    settings.caFile = first(levels, &Level::caFile).value_or(std::string());
    // When no level has the key, value_or puts back the default already in settings, 60 s here.
    settings.timeout = first(levels, &Level::timeout).value_or(settings.timeout);
    settings.create = first(levels, &Level::create).value_or(false);
    settings.maxReplyBytes = first(levels, &Level::maxReplyBytes).value_or(settings.maxReplyBytes);
    return settings;
}

Settings settingsFromEnvironment()
{
    const EnvironmentLookup lookup = [](std::string_view name) -> std::optional<std::string> {
        // getenv needs a NUL-terminated name, which a string_view does not promise, hence the
        // temporary string. The value is copied out because a later change of the environment may
        // overwrite it.
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    return settingsFrom(lookup, settingsFilesFrom(lookup));
}

}  // namespace dvk::transport
