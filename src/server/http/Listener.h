#pragma once
// The listening socket: accepts connections, turns away those over the caps, and starts a
// session for each of the others.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>

#include "server/http/Connections.h"
#include "server/http/Session.h"
#include "server/http/TlsContext.h"

namespace velquora::http {

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // tls: null for plain HTTP. All must outlive the listener's work on the io_context.
    Listener(boost::asio::io_context& io, Connections& connections, const SessionEnvironment& environment,
             const TlsContext* tls);

    // Throws std::runtime_error naming host:port when it cannot listen; returns the port.
    int bind(const std::string& host, int port);
    void start();
    // Closes the listening socket (on the io_context, so safe from any thread).
    void stop();

private:
    void accept();
    void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    void turnAway(boost::asio::ip::tcp::socket& socket) const;

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    Connections& connections_;
    const SessionEnvironment& environment_;
    const TlsContext* tls_;
};

}  // namespace velquora::http
