/*
 * Shows a prompt on standard error and reads a secret with the terminal's echo off, putting the
 * echo back on return and on an interrupting, terminating or stopping signal. The settings to
 * restore sit in one variable that the signal handler also reads, so only one EchoOff may be alive
 * at a time.
 */
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include "cli/Terminal.h"

namespace dvk::cli {
namespace {

// The settings to put back if the user interrupts the prompt; a signal handler can reach
// nothing else.
termios g_savedSettings;

// The default action is set before raising, or the signal would come straight back here.
extern "C" void restoreEchoAndReraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class EchoOff {
public:
    EchoOff()
    {
        // Fails when standard input is no terminal; then nothing is changed and the secret can
        // come from a pipe. The settings must be saved before the handlers that restore them are
        // installed.
        active_ = tcgetattr(STDIN_FILENO, &g_savedSettings) == 0;
        if (!active_) return;
        struct sigaction restore {};
        restore.sa_handler = restoreEchoAndReraise;
        sigemptyset(&restore.sa_mask);
        sigaction(SIGINT, &restore, &oldInt_);
        sigaction(SIGTERM, &restore, &oldTerm_);
        sigaction(SIGTSTP, &restore, &oldTstp_);
        termios quiet = g_savedSettings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Still echoes the line break, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (!active_) return;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedSettings);
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGTSTP, &oldTstp_, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldTstp_ {};
};

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

bool PosixTerminal::stdinIsTerminal() const
{
    return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> PosixTerminal::readSecret(std::string_view prompt)
{
    writeAll(STDERR_FILENO, prompt);
    const EchoOff echoOff;
    // Byte by byte from the descriptor: nothing may stay buffered in a stream afterwards.
    std::string line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // Input ending without a line break still counts if it has text; an empty line, by
        // contrast, returns an empty secret.
        if (n == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace dvk::cli
