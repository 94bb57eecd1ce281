#pragma once
// vlqserver serve as its own process, as in production: started on a loopback port, ready
// once it answers /v1/health, stopped by a signal (SIGTERM for a clean stop, SIGKILL for a
// crash) and started again on the same port.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace dvk::testsupport {

class ServerProcess {
public:
    // program: the vlqserver binary. extra: more serve options (--tls-cert ...). tls: the
    // server speaks https. port 0: a free one.
    ServerProcess(std::string program, std::string database, std::vector<std::string> extra = {},
                  bool tls = false, int port = 0);
    ~ServerProcess();

    // Throws std::runtime_error with the server's log when it is not ready within 20 s.
    void start();
    // SIGTERM; the exit status.
    int terminate();
    // SIGKILL, as a crash would.
    void kill();
    // Any other signal (SIGHUP to load the TLS pair again), without waiting.
    void signal(int number);
    // Polls the log until it holds the text; false when it did not within the time.
    bool waitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    int port() const { return port_; }
    // The running server's process id (for /proc); -1 when stopped.
    int pid() const;
    // "127.0.0.1:port" for DVKConnect, or the https:// URL.
    std::string address() const;
    std::string log() const;

private:
    std::string program_;
    std::string database_;
    std::vector<std::string> extra_;
    bool tls_;
    int port_;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace dvk::testsupport
