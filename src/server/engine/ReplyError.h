#pragma once
// A request the engine refuses: what() is the error text the client gets, as it stands, and
// code() says what kind of refusal it is (Refusal.h).
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/engine/Refusal.h"

namespace velquora::engine {

class ReplyError : public std::runtime_error {
public:
    ReplyError(Refusal code, const std::string& text,
               std::optional<std::chrono::seconds> retryAfter = std::nullopt)
        : std::runtime_error(text), code_(code), retryAfter_(retryAfter)
    {
    }

    Refusal code() const { return code_; }
    // How long the client should wait before the same request may succeed; nullopt: not said.
    std::optional<std::chrono::seconds> retryAfter() const { return retryAfter_; }

private:
    Refusal code_;
    std::optional<std::chrono::seconds> retryAfter_;
};

}  // namespace velquora::engine
