#pragma once
// Whose share of the workers a request takes, read before the engine runs: the user of its
// Basic credentials (/v1/query) or of its command's AUTHDATA (/v1/execute), joined with a
// digest of the password or key it gives, so a stranger who names a user without knowing
// its password fills a line of its own, never that user's.
#include <string>

#include "server/http/HttpServer.h"
#include "server/http/WorkerPool.h"

namespace velquora::http {

// An empty user when the request carries no credentials the server could read.
JobOwner requestOwner(const Request& request, const std::string& address);

}  // namespace velquora::http
