#include "server/http/RefusalHeaders.h"

#include <algorithm>
#include <string>

namespace velquora::http {

void markRefused(Response& response, engine::Refusal code, RefusedBy by,
                 std::optional<std::chrono::seconds> retryAfter, bool keepStatus)
{
    if (code == engine::Refusal::None) return;
    const engine::RefusalInfo& info = engine::refusalInfo(code);
    if (!keepStatus) response.status = info.httpStatus;
    response.error = std::string(info.name);
    response.refusedBy = by == RefusedBy::Engine ? "engine" : "server";
    if (retryAfter)
        response.retryAfter = std::max(*retryAfter, std::chrono::seconds(1));
    else if (info.retryable)
        response.retryAfter = std::chrono::seconds(1);
}

engine::Refusal protocolRefusal(int status)
{
    switch (status) {
        case 413:
        case 414:
        case 431: return engine::Refusal::TooLarge;
        case 503: return engine::Refusal::Busy;
        case 500: return engine::Refusal::ServerFault;
        case 501:                                     // a transfer coding the server does not take
        case 505: return engine::Refusal::Malformed;  // HTTP/1.0 for a command or a query
        default: return status >= 400 && status < 500 ? engine::Refusal::Malformed : engine::Refusal::None;
    }
}

}  // namespace velquora::http
