#include "server/http/ErrorTexts.h"

namespace velquora::http {

std::string protocolErrorText(int status, std::size_t bodyLimit)
{
    switch (status) {
        case 400: return "The request is not valid HTTP/1.1";
        case 413:
            return "The request body is too large: the server accepts at most " + std::to_string(bodyLimit) +
                   " bytes";
        case 414: return "The request line is too long";
        case 416: return "The requested range cannot be served";
        default: return "The request failed with HTTP status " + std::to_string(status);
    }
}

std::string serverFailureText(std::string_view reason)
{
    return "The server could not complete the request: " + std::string(reason);
}

}  // namespace velquora::http
