/*
 * Chooses between a server over HTTP and the embedded engine, then opens the one chosen.
 * openTransport tries the caller's server name, then the settings' server, and falls back to
 * openEmbedded when both are empty. openHttp hands a list of names to FailoverTransport and a
 * single name to openHttpTransport. openEmbedded makes its checks before it asks the EngineCache
 * for an engine, so a refused setting opens no database.
 */
#include "dvk/transport/OpenTransport.h"

#include <filesystem>
#include <string>
#include <vector>

#include "dvk/transport/EmbeddedTransport.h"
#include "dvk/transport/FailoverTransport.h"
#include "dvk/transport/HttpTransport.h"
#include "dvk/transport/TransportError.h"

namespace dvk::transport {

namespace {

std::shared_ptr<Transport> openHttp(std::string_view server, int32_t port, const Settings& settings,
                                    HttpSessions* sessions)
{
    // The connect, health and stall timeouts keep their HttpOptions defaults; the settings change
    // only the reply timeout.
    HttpOptions options;
    options.caFile = settings.caFile;
    options.replyTimeout = settings.timeout;
    options.maxReplyBytes = settings.maxReplyBytes;
    std::vector<std::string> names = serverListNames(server);
    // An empty result means the text is not a list, so it is opened as a single server.
    if (!names.empty()) return std::make_shared<FailoverTransport>(std::move(names), port, options, sessions);
    if (sessions != nullptr) return openHttpTransport(server, port, options, *sessions);
    return openHttpTransport(server, port, options);
}

// Compares spelling only, after removing "." and "..": "/a/./b.db" equals "/a/b.db", but a
// symbolic link to the same file does not match.
bool samePath(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

std::shared_ptr<Transport> openEmbedded(const Settings& settings, EngineCache& engines,
                                        const DefaultDatabaseNotice& notice)
{
    if (settings.databaseByDefault && !settings.defaultDatabaseAllowed)
        throw TransportError(FailureKind::Setting,
                             "no server or database is configured (DVK_SERVER, DVK_DATABASE, or the server "
                             "or database key of dvk.conf), and DVK_DEFAULT_DATABASE=no keeps the local "
                             "demo database out");
    if (settings.database.empty())
        throw TransportError(FailureKind::Setting,
                             "No database path: set DVK_DATABASE, or HOME for the default");
    std::error_code error;
    // With the error_code, a failed lookup does not throw. It also skips the "No Velquora
    // database" refusal below, which needs a certain answer.
    const bool exists = std::filesystem::exists(settings.database, error);
    // A mistyped name must not quietly become a new, empty company.
    if (!exists && !error && !settings.create && !samePath(settings.database, settings.defaultDatabase))
        throw TransportError(FailureKind::Setting, "No Velquora database at " + settings.database);
    auto transport = std::make_shared<EmbeddedTransport>(engines.get(settings.database), settings.database,
                                                         settings.databaseByDefault);
    // Comes after the engine is open, so no notice is given for a database that could not be
    // opened.
    if (settings.databaseByDefault && notice) notice(settings.database);
    return transport;
}

}  // namespace

std::shared_ptr<Transport> openTransport(std::string_view server, int32_t port, const Settings& settings,
                                         EngineCache& engines, const DefaultDatabaseNotice& notice,
                                         HttpSessions* sessions)
{
    if (!server.empty()) return openHttp(server, port, settings, sessions);
    if (!settings.server.empty()) return openHttp(settings.server, port, settings, sessions);
    return openEmbedded(settings, engines, notice);
}

}  // namespace dvk::transport
