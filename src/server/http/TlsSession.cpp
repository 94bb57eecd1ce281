// The session over TLS; PlainSession.cpp holds the other one.
#include <boost/asio/ssl/stream.hpp>

#include "server/http/SessionTemplate.h"

namespace velquora::http {

// The stream is built from *tls first, and only then is the pointer moved into the session;
// swapping the two would dereference an empty pointer.
void startTlsSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<boost::asio::ssl::context> tls,
                     std::string remote, Connections& connections, Connections::Ticket ticket,
                     const SessionEnvironment& environment)
{
    using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using Tls = session::Session<Stream, true>;
    Stream stream(std::move(socket), *tls);
    auto started = std::make_shared<Tls>(std::move(stream), std::move(tls), std::move(remote),
                                         std::move(ticket), environment);
    // The local pointer goes when this function returns, so the session lives on only through
    // references taken by then.
    started->start(connections);
}

}  // namespace velquora::http
