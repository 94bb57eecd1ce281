#pragma once
// The HTTP front end's limits by name: each is a serve flag (--name VALUE), and the same
// names can be read from anywhere else that configures the server.
#include <string>
#include <vector>

#include "server/engine/Engine.h"
#include "server/http/HttpServer.h"

namespace velquora::vlqserver {

struct ServerLimit {
    const char* name;  // the flag without "--"
    const char* unit;  // "bytes", "seconds" or "" for a count
    const char* what;  // for the usage text
};

const std::vector<ServerLimit>& serverLimits();

// Sets the named limit from its text: a whole number from 1 up (seconds may have a fraction,
// "0.5"). Throws UsageError naming the flag for anything else.
void setServerLimit(http::ServerOptions& options, const std::string& name, const std::string& value);

// The engine's password checks of unknown logins block the worker they came on: at most
// half of `workers` hash at once (and no more than the usable cores), so a burst of logins
// leaves workers to the users whose logins are cached. Those waiting for a turn wait.
engine::EngineOptions loginChecksWithin(engine::EngineOptions options, unsigned workers);

// "  --name N   what (default D)" lines for the usage.
std::string serverLimitsUsage();

}  // namespace velquora::vlqserver
