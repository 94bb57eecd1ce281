#include "server/http/Outcome.h"

#include "server/engine/Authenticator.h"
#include "server/http/ErrorTexts.h"

namespace velquora::http {

namespace {

constexpr std::string_view kLockedOutText = "Too many failed logins";
constexpr std::string_view kOutOfMemoryText = "The server ran out of memory";

std::string_view serverFailurePrefix()
{
    static const std::string prefix = serverFailureText("");
    return prefix;
}

bool isServerFailure(std::string_view reply)
{
    // "The server could not complete the request", with or without a reason after it.
    const std::string_view prefix = serverFailurePrefix();
    const std::string_view bare = prefix.substr(0, prefix.find(':'));
    return reply.starts_with(bare) || reply.starts_with(kOutOfMemoryText);
}

}  // namespace

const char* replyOutcome(std::string_view reply)
{
    if (!reply.empty() && reply.front() == '<') return outcome::kOk;
    if (reply == engine::kInvalidLogin) return outcome::kAuthFailed;
    if (reply.starts_with(kLockedOutText)) return outcome::kLockedOut;
    if (isServerFailure(reply)) return outcome::kError;
    return outcome::kRefused;
}

const char* frontEndOutcome(std::string_view serverWord, int status)
{
    if (serverWord.find("too-large") != std::string_view::npos ||
        serverWord.find("too_large") != std::string_view::npos || status == 413 || status == 414 ||
        status == 431)
        return outcome::kTooLarge;
    if (serverWord == "client-gone" || serverWord == outcome::kCancelled) return outcome::kCancelled;
    // Every worker busy and the queue full: the server turned the request away.
    if (serverWord == "busy") return outcome::kRefused;
    if (status == 401) return outcome::kAuthFailed;
    if (status >= 500) return outcome::kError;
    if (status >= 400) return outcome::kBadRequest;
    return outcome::kOk;
}

const char* requestOutcome(std::string_view word, int status)
{
    for (const char* known : {outcome::kOk, outcome::kRefused, outcome::kAuthFailed, outcome::kLockedOut,
                              outcome::kBadRequest, outcome::kTooLarge, outcome::kError, outcome::kCancelled})
        if (word == known) return known;
    return frontEndOutcome(word, status);
}

std::string failureReason(std::string_view reply)
{
    if (!isServerFailure(reply)) return {};
    const std::string_view prefix = serverFailurePrefix();
    if (reply.starts_with(prefix)) reply.remove_prefix(prefix.size());
    return std::string(reply);
}

}  // namespace velquora::http
