/*
 * Swaps the SIGINT handler for the lifetime of an InterruptExit and puts the previous one back
 * afterwards.
 */
#include "cli/Interrupt.h"

#include <unistd.h>

#include <csignal>

namespace dvk::cli {

namespace {

struct sigaction g_previous {};

extern "C" void exitOnInterrupt(int)
{
    constexpr char kMessage[] = "\nvlq: interrupted\n";
    // write and _exit are async-signal-safe, unlike streams and exit; the - 1 drops the
    // terminating NUL.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(130);
}

}  // namespace

InterruptExit::InterruptExit()
{
    struct sigaction exitNow {};
    exitNow.sa_handler = exitOnInterrupt;
    sigemptyset(&exitNow.sa_mask);
    installed_ = sigaction(SIGINT, &exitNow, &g_previous) == 0;
}

InterruptExit::~InterruptExit()
{
    if (installed_) sigaction(SIGINT, &g_previous, nullptr);
}

}  // namespace dvk::cli
