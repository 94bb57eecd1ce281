#pragma once
// New passwords come from a prompt or standard input, never from the command line (which
// other users can see in the process list and which shells keep in their history).
#include <iosfwd>
#include <string>

namespace velquora::vlqserver {

class PasswordInput {
public:
    virtual ~PasswordInput() = default;
    // Throws std::runtime_error when no usable password was given.
    virtual std::string newPassword() = 0;
};

// From a stream. Interactive (a terminal on standard input): two prompts with echo off,
// and both entries must agree. Otherwise the first line, without its line end.
class StreamPasswordInput final : public PasswordInput {
public:
    StreamPasswordInput(std::istream& in, std::ostream& prompts, bool interactive);
    std::string newPassword() override;

private:
    std::string readLine(const char* prompt);

    std::istream& in_;
    std::ostream& prompts_;
    bool interactive_;
};

}  // namespace velquora::vlqserver
