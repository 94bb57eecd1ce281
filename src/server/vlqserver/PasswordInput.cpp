#include "server/vlqserver/PasswordInput.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>

namespace velquora::vlqserver {

namespace {

// The terminal as it was before echo went off. A signal handler can reach only what is
// static; one prompt is open at a time.
termios gSavedTerminal{};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Ctrl-C at the prompt must not leave the shell without echo: put the terminal back, then
// let the signal do what it would have done.
extern "C" void restoreTerminalAndRaise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Echo off on the terminal for as long as it lives.
class HiddenInput {
public:
    HiddenInput()
    {
        if (tcgetattr(STDIN_FILENO, &gSavedTerminal) != 0) return;
        struct sigaction restoring {};
        restoring.sa_handler = restoreTerminalAndRaise;
        sigemptyset(&restoring.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &restoring, &previous_[i]);
        installed_ = true;
        termios quiet = gSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput()
    {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
        if (installed_)
            for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
                sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    struct sigaction previous_[std::size(kStopSignals)]{};
    bool installed_ = false;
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
