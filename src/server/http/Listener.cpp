/*
 * Opens the listening socket and runs the accept loop on the io_context. bind() comes first, then
 * start() posts accept(), which waits for one connection; onAccept() asks Connections for a ticket
 * and hands socket and ticket to a plain or TLS session, or the socket to turnAway(), then calls
 * accept() again. Posted handlers hold a shared_ptr to the listener, so it must be owned by one
 * before start() or stop(). Closing the acceptor is what ends the loop.
 */
#include "server/http/Listener.h"

#include "server/engine/Refusal.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <stdexcept>
#include <string>

namespace velquora::http {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// A literal address needs no lookup; a name is resolved by a blocking call, and only its first
// result is used.
net::ip::address resolve(net::io_context& io, const std::string& host)
{
    boost::system::error_code ec;
    auto address = net::ip::make_address(host, ec);
    if (!ec) return address;
    tcp::resolver resolver(io);
    auto found = resolver.resolve(host, "", ec);
    if (ec || found.empty()) throw std::runtime_error("no such host");
    return found.begin()->endpoint().address();
}

}  // namespace

Listener::Listener(net::io_context& io, Connections& connections, const SessionEnvironment& environment,
                   const TlsContext* tls)
    : io_(io), acceptor_(io), retry_(io), connections_(connections), environment_(environment), tls_(tls)
{
}

int Listener::bind(const std::string& host, int port)
{
    try {
        const tcp::endpoint endpoint(resolve(io_, host), static_cast<unsigned short>(port));
        acceptor_.open(endpoint.protocol());
        // Lets a restart bind while old connections linger in TIME_WAIT; unlike SO_REUSEPORT it
        // never lets a second server share a port in use.
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen(net::socket_base::max_listen_connections);
        // Read back from the socket, since with port 0 the system picks the port.
        return acceptor_.local_endpoint().port();
    } catch (const std::exception& e) {
        // An acceptor left open would make a later bind() fail at open().
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        throw std::runtime_error("Cannot listen on " + host + ":" + std::to_string(port) + ": " + e.what());
    }
}

void Listener::start()
{
    net::post(io_, [self = shared_from_this()] { self->accept(); });
}

void Listener::stop()
{
    net::post(io_, [self = shared_from_this()] {
        boost::system::error_code ignored;
        self->acceptor_.close(ignored);
        // A retry already due still finds the acceptor closed in accept() and ends there.
        self->retry_.cancel();
    });
}

void Listener::accept()
{
    if (!acceptor_.is_open()) return;
    // The new socket gets its own strand, so handlers run through it never overlap even when
    // several threads run the io_context.
    acceptor_.async_accept(net::make_strand(io_),
                           [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
                               self->onAccept(ec, std::move(socket));
                           });
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket)
{
    if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
        // Out of file descriptors and the like: try again shortly rather than spin.
        retry_.expires_after(std::chrono::milliseconds(50));
        retry_.async_wait([self = shared_from_this()](boost::system::error_code waited) {
            if (!waited) self->accept();
        });
        return;
    }
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    const auto peer = socket.remote_endpoint(ignored);
    // An IPv4 client on an IPv6 socket shows up as ::ffff:a.b.c.d; stripped to a.b.c.d, it has one
    // spelling for admit() and the session.
    std::string remote =
        peer.address().is_v6() && peer.address().to_v6().is_v4_mapped()
            ? net::ip::make_address_v4(net::ip::v4_mapped, peer.address().to_v6()).to_string()
            : peer.address().to_string();
    if (auto ticket = connections_.admit(remote)) {
        // current() is asked per connection, so a reload reaches the next one.
        if (tls_ != nullptr)
            startTlsSession(std::move(socket), tls_->current(), std::move(remote), connections_,
                            std::move(*ticket), environment_);
        else
            startPlainSession(std::move(socket), std::move(remote), connections_, std::move(*ticket),
                              environment_);
    } else {
        turnAway(socket);
    }
    accept();
}

// Over a cap: a plain client is told why in one non-blocking write; a TLS client cannot be
// told before a handshake we will not spend on it, so it sees the connection close.
void Listener::turnAway(tcp::socket& socket) const
{
    if (tls_ == nullptr) {
        // Built once on first use; Content-Length comes from the text, so the two cannot disagree.
        static const std::string busy = [] {
            const std::string text = "The server has too many connections. Try again shortly.";
            return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
                   "Velquora-Error: " +
                   std::string(engine::refusalInfo(engine::Refusal::Busy).name) +
                   "\r\nVelquora-Refused-By: server\r\nRetry-After: 1\r\nConnection: "
                   "close\r\nContent-Length: " +
                   std::to_string(text.size()) + "\r\n\r\n" + text;
        }();
        // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE, which would end the
        // process by default.
        [[maybe_unused]] const auto sent =
            ::send(socket.native_handle(), busy.data(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

}  // namespace velquora::http
