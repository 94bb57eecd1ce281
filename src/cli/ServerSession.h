#pragma once
// One connection through the client library for the length of a subcommand.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channel/ClientLibrary.h"
#include "cli/CommonOptions.h"
#include "cli/Context.h"

namespace dvk::cli {

class ServerSession {
public:
    // Throws ExitNow when the library answers 0: the library has said why on standard error,
    // naming the server or database it tried; the exit code follows the kind of failure.
    static std::unique_ptr<ServerSession> open(Context& ctx, const ServerAddress& address);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The server's reply, an error text of its own included. A failure of the road (server
    // gone, timed out, not a Velquora answer) prints the library's text and throws ExitNow.
    Variant executeXml(const std::string& document);
    Variant getQueryData(const std::string& sql, const Credentials& who);
    // The same reply as UTF-8 text, where the context has the library's UTF-8 entry; nullopt
    // where it has not.
    std::optional<std::string> getQueryUtf8(const std::string& sql, const Credentials& who);

private:
    ServerSession(Context& ctx, std::unique_ptr<channel::ClientLibrary> library, int32_t connection);
    Variant checked(Variant reply);
    void checkUtf8(const std::string& reply);

    Context& ctx_;
    std::unique_ptr<channel::ClientLibrary> library_;
    int32_t connection_;
};

}  // namespace dvk::cli
