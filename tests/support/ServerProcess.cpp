/*
 * Runs the server program as a child with its output in serve.log, and polls it over HTTP until it
 * is ready. The port is fixed at construction, so address() stays valid across restarts, and the
 * log file is what failures and waitForLog() report from. To restart, end the process with
 * terminate() or kill() and then call start().
 */
#include "ServerProcess.h"

#include <signal.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "HttpTestClient.h"
#include "LoopbackPort.h"

namespace dvk::testsupport {

ServerProcess::ServerProcess(std::string program, std::string database, std::vector<std::string> extra,
                             bool tls, int port)
    : program_(std::move(program)),
      database_(std::move(database)),
      extra_(std::move(extra)),
      tls_(tls),
      port_(port != 0 ? port : freeLoopbackPort())
{
    start();
}

ServerProcess::~ServerProcess() = default;

int ServerProcess::pid() const
{
    return process_ ? static_cast<int>(process_->pid()) : -1;
}

std::string ServerProcess::address() const
{
    return (tls_ ? "https://127.0.0.1:" : "127.0.0.1:") + std::to_string(port_);
}

std::string ServerProcess::log() const
{
    // A log that does not exist yet reads as an empty string.
    std::ifstream in(dir_.file("serve.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void ServerProcess::start()
{
    std::vector<std::string> argv{program_,  "serve",    "--database",
                                  database_, "--listen", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), extra_.begin(), extra_.end());
    // The new process is launched before the old ChildProcess is replaced, so the old server must
    // have ended already or it still holds the port.
    process_ = std::make_unique<ChildProcess>(argv, Environment{}, dir_.file("serve.log"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Checked on each round, so a server that rejects its options fails at once with its log
        // instead of using up the 20 s.
        if (!process_->running()) throw std::runtime_error("vlqserver serve ended at start:\n" + log());
        // Readiness only, without checking the certificate: the tests check trust.
        HttpTestClient client(port_, tls_, std::chrono::milliseconds(500));
        if (auto reply = client.get("/v1/health"); reply && reply->status == 200) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("vlqserver serve was not ready within 20 s:\n" + log());
}

int ServerProcess::terminate()
{
    process_->signal(SIGTERM);
    const auto status = process_->wait(std::chrono::seconds(30));
    // -1 means that the wait gave no exit status within 30 s.
    return status.value_or(-1);
}

void ServerProcess::kill()
{
    process_->signal(SIGKILL);
    process_->wait(std::chrono::seconds(10));
}

void ServerProcess::signal(int number)
{
    process_->signal(number);
}

bool ServerProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Searches the whole log, so text written before the call counts too; even a zero timeout
    // looks once.
    while (log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace dvk::testsupport
