#pragma once
// One client connection: reads requests under the limits and deadlines, hands each to the
// worker pool, writes the replies. Its socket I/O is asynchronous, so a slow or idle client
// costs a socket and a small buffer, never a worker.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "server/http/Connections.h"
#include "server/http/HttpServer.h"
#include "server/http/WorkerPool.h"

namespace velquora::http {

// What every connection of one server shares. Outlives the connections.
struct SessionEnvironment {
    const ServerOptions& options;
    const Handler& handler;
    const Logger& logger;
    WorkerPool& pool;
    const std::atomic<bool>& stopping;
};

// The socket's executor must be a strand: the connection's handlers never run at once.
void startPlainSession(boost::asio::ip::tcp::socket socket, std::string remote, Connections& connections,
                       Connections::Ticket ticket, const SessionEnvironment& environment);
void startTlsSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
                     std::string remote, Connections& connections, Connections::Ticket ticket,
                     const SessionEnvironment& environment);

}  // namespace velquora::http
