#include "server/vlqserver/PasswordInput.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>
#include <stdexcept>

namespace velquora::vlqserver {

namespace {

// Echo off on the terminal for as long as it lives.
class HiddenInput {
public:
    HiddenInput()
    {
        if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~HiddenInput()
    {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

StreamPasswordInput::StreamPasswordInput(std::istream& in, std::ostream& prompts, bool interactive)
    : in_(in), prompts_(prompts), interactive_(interactive)
{
}

std::string StreamPasswordInput::readLine(const char* prompt)
{
    std::string line;
    if (interactive_) {
        prompts_ << prompt << std::flush;
        HiddenInput hidden;
        std::getline(in_, line);
        prompts_ << '\n';
    } else {
        std::getline(in_, line);
    }
    if (in_.fail()) throw std::runtime_error("No password was given");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string StreamPasswordInput::newPassword()
{
    std::string password = readLine("New password: ");
    if (password.empty()) throw std::runtime_error("The password must not be empty");
    if (interactive_ && readLine("Repeat the password: ") != password)
        throw std::runtime_error("The two passwords differ; nothing changed");
    return password;
}

}  // namespace velquora::vlqserver
