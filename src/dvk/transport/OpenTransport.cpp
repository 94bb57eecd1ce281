#include "dvk/transport/OpenTransport.h"

#include <string>

#include "dvk/transport/EmbeddedTransport.h"
#include "dvk/transport/HttpTransport.h"
#include "text/Error.h"

namespace dvk::transport {

namespace {

std::shared_ptr<Transport> openHttp(std::string_view server, int32_t port, const Settings& settings)
{
    HttpOptions options;
    options.caFile = settings.caFile;
    return openHttpTransport(server, port, options);
}

std::shared_ptr<Transport> openEmbedded(const Settings& settings, EngineCache& engines)
{
    if (settings.database.empty()) {
        throw Error(ErrorKind::Io, "No database path: set DVK_DATABASE, or HOME for the default");
    }
    return std::make_shared<EmbeddedTransport>(engines.get(settings.database));
}

}  // namespace

std::shared_ptr<Transport> openTransport(std::string_view server, int32_t port, const Settings& settings,
                                         EngineCache& engines)
{
    if (!server.empty()) {
        return openHttp(server, port, settings);
    }
    if (!settings.server.empty()) {
        return openHttp(settings.server, port, settings);
    }
    return openEmbedded(settings, engines);
}

}  // namespace dvk::transport
