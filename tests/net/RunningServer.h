#pragma once
// The front end on a free loopback port, in this process, with its log kept for the test.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/http/HttpServer.h"
#include "server/http/Routes.h"

namespace dvk::nettest {

class RunningServer {
public:
    // port 0: any free port.
    RunningServer(velquora::engine::Engine& engine, velquora::http::ServerOptions options = {}, int port = 0)
    {
        options.port = port;
        server_ = std::make_unique<velquora::http::HttpServer>(options, velquora::http::engineRoutes(engine),
                                                               [this](const velquora::http::LogEntry& entry) {
                                                                   std::lock_guard lock(mutex_);
                                                                   log_.push_back(entry);
                                                               });
        port_ = server_->bind();
        thread_ = std::thread([this] { server_->run(); });
    }
    ~RunningServer() { stop(); }
    RunningServer(const RunningServer&) = delete;
    RunningServer& operator=(const RunningServer&) = delete;

    void stop()
    {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }

    int port() const { return port_; }
    velquora::http::ServerCounters counters() const { return server_->counters(); }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<velquora::http::LogEntry> log()
    {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    std::unique_ptr<velquora::http::HttpServer> server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<velquora::http::LogEntry> log_;
};

}  // namespace dvk::nettest
