#pragma once
// The process environment as vlq reads it: a seam so tests run without touching the real one.
#include <optional>
#include <string>

namespace dvk::cli {

class Environment {
public:
    virtual ~Environment() = default;
    // nullopt when unset; a variable set to "" is present and empty.
    virtual std::optional<std::string> get(const std::string& name) const = 0;
};

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(const std::string& name) const override;
};

}  // namespace dvk::cli
