#pragma once
// The controlling terminal, for the password prompt: a seam so tests answer it.
#include <optional>
#include <string>
#include <string_view>

namespace dvk::cli {

class Terminal {
public:
    virtual ~Terminal() = default;
    virtual bool stdinIsTerminal() const = 0;
    // Shows prompt and reads one line without echo; nullopt at end of input.
    virtual std::optional<std::string> readSecret(std::string_view prompt) = 0;
};

// Standard input and standard error of this process, echo turned off with termios.
class PosixTerminal final : public Terminal {
public:
    bool stdinIsTerminal() const override;
    std::optional<std::string> readSecret(std::string_view prompt) override;
};

}  // namespace dvk::cli
