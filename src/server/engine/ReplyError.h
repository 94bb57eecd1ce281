#pragma once
// A request the engine refuses: what() is the error text the client gets, as it stands.
#include <stdexcept>
#include <string>

namespace velquora::engine {

class ReplyError : public std::runtime_error {
public:
    explicit ReplyError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace velquora::engine
