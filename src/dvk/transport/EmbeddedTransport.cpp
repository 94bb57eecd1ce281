#include "dvk/transport/EmbeddedTransport.h"

#include <utility>

#include "server/engine/Authenticator.h"

namespace dvk::transport {

namespace {

bool isLoginRefusal(std::string_view reply)
{
    return reply.starts_with(velquora::engine::kInvalidLogin) || reply.starts_with("Too many failed logins");
}

}  // namespace

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<velquora::engine::Engine> engine, std::string database,
                                     bool byDefault)
    : engine_(std::move(engine)), database_(std::move(database)), byDefault_(byDefault)
{
}

std::string EmbeddedTransport::execute(std::string_view document)
{
    return noted(engine_->execute(document));
}

std::string EmbeddedTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                     std::string_view passwordUtf8)
{
    return noted(engine_->query(
        sqlUtf8, velquora::engine::Credentials{std::string(userUtf8), std::string(passwordUtf8)}));
}

void EmbeddedTransport::queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                                      std::string_view passwordUtf8,
                                      const std::function<void(std::string_view)>& take)
{
    velquora::engine::PiecewiseReply reply = engine_->queryPiecesFrom(
        {}, sqlUtf8, velquora::engine::Credentials{std::string(userUtf8), std::string(passwordUtf8)});
    if (!reply.next) {
        take(noted(std::move(reply.first)));  // a refusal is always whole
        return;
    }
    take(reply.first);
    reply.first = std::string();
    for (std::string piece = reply.next(); !piece.empty(); piece = reply.next()) take(piece);
}

std::string EmbeddedTransport::describe() const
{
    return "the local database " + database_;
}

std::string EmbeddedTransport::noted(std::string reply) const
{
    if (byDefault_ && isLoginRefusal(reply)) reply += " (local database " + database_ + ")";
    return reply;
}

}  // namespace dvk::transport
