#pragma once
// The one place that decides how a new connection reaches an engine.
#include <cstdint>
#include <memory>
#include <string_view>

#include "dvk/transport/EngineCache.h"
#include "dvk/transport/Settings.h"
#include "dvk/transport/Transport.h"

namespace dvk::transport {

// A non-empty server name, else DVK_SERVER, names a server reached over HTTP(S) (port is the
// default when the name carries none); with neither, the embedded engine on settings.database.
// Throws with the reason when the connection cannot be made.
std::shared_ptr<Transport> openTransport(std::string_view server, int32_t port, const Settings& settings,
                                         EngineCache& engines);

}  // namespace dvk::transport
