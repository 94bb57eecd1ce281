#pragma once
// Programs a test starts (servers, database tools), without a shell in between: the
// arguments reach the program exactly as given.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dvk::testsupport {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    // argv[0] is the program's path. extra is added to (or replaces in) this process's
    // environment. Standard output and error go to logFile (appended), or are inherited;
    // standard input comes from inputFile, or is empty.
    explicit ChildProcess(const std::vector<std::string>& argv, const Environment& extra = {},
                          const std::string& logFile = {}, const std::string& inputFile = {});
    // Kills the program (SIGKILL) if it still runs, and reaps it. The program is also killed
    // when the thread that started it ends, so start long-lived programs from the main thread.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number);
    // The exit status (128 + n for a signal n) once it has ended within the time.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end (at most timeout) and returns its exit status; its standard
// output and error are appended to output when given; input is its standard input. Throws std::runtime_error
// when it cannot be started or does not end in time.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               const Environment& extra = {}, std::chrono::seconds timeout = std::chrono::seconds(120),
               const std::string& input = {});

}  // namespace dvk::testsupport
