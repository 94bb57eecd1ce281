#pragma once
// One connection through the client library for the length of a subcommand.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/ClientLibrary.h"
#include "cli/CommonOptions.h"
#include "cli/Context.h"

namespace dvk::cli {

class ServerSession {
public:
    // Throws ExitNow when the library answers 0: the library has said why on standard error,
    // naming the server or database it tried; the exit code follows the kind of failure.
    // writes: the subcommand sends documents that may write, which must never go to a local
    // demo database the library would make because nothing names a server or database.
    static std::unique_ptr<ServerSession> open(Context& ctx, const ServerAddress& address,
                                               bool writes = false);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // The server's reply, an error text of its own included. A failure of the road (server
    // gone, timed out, not a Velquora answer) prints the library's text and throws ExitNow.
    Variant executeXml(const std::string& document);
    // The library's name for the server or database this session reaches.
    std::string target() const;
    Variant getQueryData(const std::string& sql, const Credentials& who);
    // The same reply as UTF-8 text handed to `take` a piece at a time as it comes, where the
    // context has the library's UTF-8 entry (false where it has not). A failure ends the call
    // as for getQueryData: its error text printed, ExitNow thrown.
    bool queryUtf8(const std::string& sql, const Credentials& who,
                   const std::function<void(std::string_view)>& take);

    // After an error reply to who: a kept key the server no longer takes is let go, and the
    // user told how to go on. getQueryData does this itself.
    void noteRefusedKey(const Credentials& who, std::string_view replyText);

    // The server's code for its refusal of the last call (Velquora-Error); empty when none.
    const std::string& lastErrorCode() const { return lastErrorCode_; }

private:
    ServerSession(Context& ctx, std::unique_ptr<channel::ClientLibrary> library, int32_t connection,
                  bool verbose);
    Variant checked(Variant reply);
    // Reads what the library kept of the last call; with --verbose, says its request id.
    void noteCall();

    Context& ctx_;
    std::unique_ptr<channel::ClientLibrary> library_;
    int32_t connection_;
    bool verbose_;
    std::string lastErrorCode_;
};

}  // namespace dvk::cli
