#pragma once
// vlqserver serve: the engine behind HTTP(S) until SIGTERM or SIGINT.
#include <iosfwd>
#include <string>
#include <vector>

namespace velquora::vlqserver {

// serve --database PATH|URL [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] [--threads N]
// Returns 0 after a signal has stopped it and the requests under way were answered. The
// request log and the start and stop lines go to err.
int runServe(const std::vector<std::string>& args, std::ostream& err);

extern const char* const kServeUsage;

}  // namespace velquora::vlqserver
