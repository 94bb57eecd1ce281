#pragma once
// SIGHUP: the settings read again exactly as serve read them at start. What can change while
// serving is handed on (log, /metrics, TLS pair, per-request limits); the rest is logged as
// waiting for a restart; a file with a mistake changes nothing.
#include <atomic>
#include <string>
#include <vector>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"
#include "server/http/ServerLog.h"
#include "server/vlqserver/ServeSettings.h"

namespace velquora::vlqserver {

class SettingsReload {
public:
    // args: serve's command line (its flags still win); running: what serve started with.
    // Everything named outlives this object.
    SettingsReload(std::vector<std::string> args, std::string defaultFile, ServeSettings running,
                   http::ServerLog& log, http::HttpServer& server, engine::Engine& engine,
                   std::atomic<bool>& metricsOn);

    // From one thread at a time; logs what it did. Never throws.
    void reload();

private:
    std::vector<std::string> args_;
    std::string defaultFile_;
    ServeSettings running_;
    http::ServerLog& log_;
    http::HttpServer& server_;
    engine::Engine& engine_;
    std::atomic<bool>& metricsOn_;
};

}  // namespace velquora::vlqserver
