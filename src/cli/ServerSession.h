#pragma once
// One connection through the client library for the length of a subcommand.
#include <cstdint>
#include <memory>

#include "channel/ClientLibrary.h"
#include "cli/CommonOptions.h"
#include "cli/Context.h"

namespace dvk::cli {

class ServerSession {
public:
    // nullptr when the library answers 0, after saying so on standard error: the caller
    // then exits with ExitNoConnection.
    static std::unique_ptr<ServerSession> open(Context& ctx, const ServerAddress& address);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    Variant executeXml(const std::string& document);
    Variant getQueryData(const std::string& sql, const Credentials& who);

private:
    ServerSession(std::unique_ptr<channel::ClientLibrary> library, int32_t connection);
    std::unique_ptr<channel::ClientLibrary> library_;
    int32_t connection_;
};

}  // namespace dvk::cli
