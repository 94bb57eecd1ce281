#pragma once
// The one place that decides how a new connection reaches an engine.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dvk/transport/EngineCache.h"
#include "dvk/transport/HttpSessions.h"
#include "dvk/transport/Settings.h"
#include "dvk/transport/Transport.h"

namespace dvk::transport {

// Told the database when the embedded engine is taken because nothing names a server or a
// database; the caller says so to the user.
using DefaultDatabaseNotice = std::function<void(const std::string& database)>;

// A non-empty server name, else the settings' server, names a server reached over HTTP(S)
// (port is the default when the name carries none); with neither, the embedded engine on
// the settings' database. A named database that does not exist is created only when it is
// the default path or the settings say create. Throws TransportError with the reason when
// the connection cannot be made. With sessions, a server connection let go earlier whose link
// is still open serves again without a health request.
std::shared_ptr<Transport> openTransport(std::string_view server, int32_t port, const Settings& settings,
                                         EngineCache& engines, const DefaultDatabaseNotice& notice = {},
                                         HttpSessions* sessions = nullptr);

}  // namespace dvk::transport
