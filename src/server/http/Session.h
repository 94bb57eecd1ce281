#pragma once
// One client connection: reads requests under the limits and deadlines, hands each to the
// worker pool, writes the replies. Its socket I/O is asynchronous, so a slow or idle client
// costs a socket and a small buffer, never a worker.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <mutex>
#include <string>

#include "server/http/Connections.h"
#include "server/http/FailedRequests.h"
#include "server/http/HttpServer.h"
#include "server/http/WorkerPool.h"

namespace velquora::http {

// What every connection of one server shares. Outlives the connections.
// The limits in force, changed while serving (a reload); each connection takes the ones
// current when it begins and keeps them.
class LiveOptions {
public:
    explicit LiveOptions(const ServerOptions& options)
        : current_(std::make_shared<const ServerOptions>(options))
    {
    }
    std::shared_ptr<const ServerOptions> current() const
    {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void set(const ServerOptions& options)
    {
        auto next = std::make_shared<const ServerOptions>(options);
        std::lock_guard lock(mutex_);
        current_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ServerOptions> current_;
};

struct SessionEnvironment {
    const ServerOptions& options;  // as the server was made
    const LiveOptions& live;
    const Handler& handler;
    const Logger& logger;
    WorkerPool& pool;
    FailedRequests& failed;
    const std::atomic<bool>& stopping;
};

// The socket's executor must be a strand: the connection's handlers never run at once.
void startPlainSession(boost::asio::ip::tcp::socket socket, std::string remote, Connections& connections,
                       Connections::Ticket ticket, const SessionEnvironment& environment);
void startTlsSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
                     std::string remote, Connections& connections, Connections::Ticket ticket,
                     const SessionEnvironment& environment);

}  // namespace velquora::http
