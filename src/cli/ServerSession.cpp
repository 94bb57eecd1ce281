#include "cli/ServerSession.h"

#include <utility>

namespace dvk::cli {

std::unique_ptr<ServerSession> ServerSession::open(Context& ctx, const ServerAddress& address)
{
    auto library = ctx.openLibrary();
    const int32_t connection = library->connect(address.server, address.port);
    if (connection == 0) {
        ctx.err << "vlq: the Velquora server is not available";
        if (!address.server.empty()) ctx.err << " (" << address.server << ", port " << address.port << ")";
        ctx.err << '\n';
        return nullptr;
    }
    return std::unique_ptr<ServerSession>(new ServerSession(std::move(library), connection));
}

ServerSession::ServerSession(std::unique_ptr<channel::ClientLibrary> library, int32_t connection)
    : library_(std::move(library)), connection_(connection)
{
}

ServerSession::~ServerSession()
{
    library_->disconnect(connection_);
}

Variant ServerSession::executeXml(const std::string& document)
{
    return library_->executeXml(connection_, document);
}

Variant ServerSession::getQueryData(const std::string& sql, const Credentials& who)
{
    return library_->getQueryData(connection_, sql, who.user, who.password);
}

}  // namespace dvk::cli
