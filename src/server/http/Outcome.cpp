/*
 * Maps refusal codes, front-end words and HTTP statuses to the fixed outcome words.
 * requestOutcome() keeps a word that is already one of these and otherwise falls back to
 * frontEndOutcome(); replyOutcome() starts from an engine code instead.
 */
#include "server/http/Outcome.h"

#include "server/http/ErrorTexts.h"

namespace velquora::http {

namespace {

std::string_view serverFailurePrefix()
{
    // Static because the returned view points into it.
    static const std::string prefix = serverFailureText("");
    return prefix;
}

bool isServerFailure(engine::Refusal code)
{
    return code == engine::Refusal::ServerFault || code == engine::Refusal::Unavailable;
}

}  // namespace

const char* replyOutcome(engine::Refusal code)
{
    using engine::Refusal;
    switch (code) {
        case Refusal::None: return outcome::kOk;
        case Refusal::BadCredentials:
        case Refusal::SessionEnded: return outcome::kAuthFailed;
        case Refusal::LockedOut: return outcome::kLockedOut;
        case Refusal::TooLarge: return outcome::kTooLarge;
        default: return isServerFailure(code) ? outcome::kError : outcome::kRefused;
    }
}

const char* frontEndOutcome(std::string_view serverWord, int status)
{
    // The server's word goes before the status ranges: "header-too-large" counts as too_large with
    // any status, and "busy" as refused though a 503 alone would be error.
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
    // Returns the constant, not the caller's text, so the result stays valid after word's storage
    // is gone.
    for (const char* known : {outcome::kOk, outcome::kRefused, outcome::kAuthFailed, outcome::kLockedOut,
                              outcome::kBadRequest, outcome::kTooLarge, outcome::kError, outcome::kCancelled})
        if (word == known) return known;
    return frontEndOutcome(word, status);
}

std::string failureReason(std::string_view reply, engine::Refusal code)
{
    if (!isServerFailure(code)) return {};
    const std::string_view prefix = serverFailurePrefix();
    // A reply without the fixed opening is kept whole.
    if (reply.starts_with(prefix)) reply.remove_prefix(prefix.size());
    return std::string(reply);
}

}  // namespace velquora::http
