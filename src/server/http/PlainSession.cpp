// The session over a plain socket; TlsSession.cpp holds the other one.
#include "server/http/SessionTemplate.h"

namespace velquora::http {

void startPlainSession(boost::asio::ip::tcp::socket socket, std::string remote, Connections& connections,
                       Connections::Ticket ticket, const SessionEnvironment& environment)
{
    using Plain = session::Session<boost::asio::ip::tcp::socket, false>;
    auto started = std::make_shared<Plain>(std::move(socket), nullptr, std::move(remote), std::move(ticket),
                                           environment);
    started->start(connections);
}

}  // namespace velquora::http
