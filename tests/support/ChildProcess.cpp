/*
 * Starts a program with fork and execve, follows it until it ends, and can run one to completion
 * while collecting its output. wait polls the child and keeps its decoded status in status_. The
 * signal method and the destructor check that field first: once it is set the child is reaped and
 * its pid may belong to another process, so no signal goes out. runProgram joins these steps, with
 * temporary files for input and output.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "TempDir.h"

extern char** environ;

namespace dvk::testsupport {

namespace {

std::vector<std::string> environmentWith(const Environment& extra)
{
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // With PATH=/bin inherited and PATH in extra, the inherited entry is dropped here and the
        // new one is added below, so the old value cannot shadow it.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [key, value] : extra) replaced = replaced || key == name;
        if (!replaced) entries.push_back(entry);
    }
    for (const auto& [key, value] : extra) entries.push_back(key + "=" + value);
    return entries;
}

// The result points into strings, which must outlive it and stay unchanged; execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int decode(int status)
{
    // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& extra,
                           const std::string& logFile, const std::string& inputFile)
{
    if (argv.empty()) throw std::runtime_error("no program to start");
    // Everything the child needs is built before fork: after it, only exec-safe calls.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extra);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const std::string input = inputFile.empty() ? std::string("/dev/null") : inputFile;
    int logFd = -1;
    if (!logFile.empty()) {
        // O_CLOEXEC closes this descriptor at execve, while the copies dup2 makes for output and
        // error stay open.
        logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFd < 0) throw std::runtime_error("cannot open " + logFile + ": " + std::strerror(errno));
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that crashes or is killed for its time takes its programs with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, the death signal would never come; a
        // changed parent pid shows it.
        if (::getppid() != parent) ::_exit(127);
        if (logFd >= 0) {
            ::dup2(logFd, STDOUT_FILENO);
            ::dup2(logFd, STDERR_FILENO);
        }
        const int inputFd = ::open(input.c_str(), O_RDONLY);
        if (inputFd >= 0) ::dup2(inputFd, STDIN_FILENO);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    if (logFd >= 0) ::close(logFd);
    if (pid_ < 0)
        throw std::runtime_error(std::string("cannot start ") + argv[0] + ": " + std::strerror(errno));
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ChildProcess::signal(int number)
{
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = decode(status);
            break;
        }
        // Checked after waitpid, so a timeout of 0 still asks once, which running() relies on.
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool ChildProcess::running()
{
    return !wait(std::chrono::milliseconds(0));
}

int runProgram(const std::vector<std::string>& argv, std::string* output, const Environment& extra,
               std::chrono::seconds timeout, const std::string& input)
{
    TempDir dir;
    const std::string log = dir.file("output");
    const std::string inputFile = dir.file("input");
    // The unnamed stream closes at the end of this statement, so the input is written out before
    // the child opens the file.
    std::ofstream(inputFile) << input;
    ChildProcess child(argv, extra, log, inputFile);
    const auto status = child.wait(timeout);
    // Copied before the timeout check, so the caller gets the partial output even when this
    // throws.
    if (output) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *output += text.str();
    }
    if (!status)
        throw std::runtime_error(argv[0] + " did not end within " + std::to_string(timeout.count()) + " s");
    return *status;
}

}  // namespace dvk::testsupport
