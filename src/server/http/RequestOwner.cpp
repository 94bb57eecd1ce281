#include "server/http/RequestOwner.h"

#include <functional>

#include "server/engine/CommandDocument.h"
#include "server/engine/ReplyError.h"
#include "server/http/BasicCredentials.h"

namespace velquora::http {

namespace {

std::string ownerKey(const std::string& user, std::string_view secret)
{
    // Held in memory while the request waits; the digest is no way back to the secret, and a
    // collision only lets two logins of one name share a line.
    return user + '\n' + std::to_string(std::hash<std::string_view>{}(secret));
}

}  // namespace

JobOwner requestOwner(const Request& request, const std::string& address)
{
    JobOwner owner{{}, address};
    if (request.path == "/v1/query" && request.authorization) {
        if (auto credentials = parseBasic(*request.authorization))
            owner.user = ownerKey(credentials->user, credentials->password);
    } else if (request.path == "/v1/execute") {
        try {
            const engine::Command command = engine::parseCommand(request.body);
            if (!command.user.empty()) {
                owner.user = ownerKey(command.user, command.password);
            } else if (!command.hasAuthData && request.authorization) {
                // Logged in by the request's own credentials.
                if (auto credentials = parseBasic(*request.authorization))
                    owner.user = ownerKey(credentials->user, credentials->password);
            }
        } catch (const engine::ReplyError&) {
            // Not a command: the engine answers it with the reason, on the address's line.
        }
    }
    return owner;
}

}  // namespace velquora::http
