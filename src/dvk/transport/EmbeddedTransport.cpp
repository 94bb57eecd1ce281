/*
 * Passes commands and queries straight to an engine held in the same process. Whole replies go
 * through noted, which fills the caller's note and returns the text; a piecewise query uses it
 * only when the reply comes without a next function. The engine, database name and default flag
 * are set in the constructor and only read afterwards.
 */
#include "dvk/transport/EmbeddedTransport.h"

#include <utility>

#include "server/engine/Refusal.h"

namespace dvk::transport {

namespace {

using velquora::engine::Refusal;

bool isLoginRefusal(Refusal code)
{
    return code == Refusal::BadCredentials || code == Refusal::SessionEnded || code == Refusal::LockedOut;
}

}  // namespace

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<velquora::engine::Engine> engine, std::string database,
                                     bool byDefault)
    : engine_(std::move(engine)), database_(std::move(database)), byDefault_(byDefault)
{
}

std::string EmbeddedTransport::execute(std::string_view document, AnswerNote& note)
{
    return noted(engine_->executeFrom({}, document), note);
}

std::string EmbeddedTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                     std::string_view passwordUtf8, AnswerNote& note)
{
    return noted(
        engine_->queryFrom({}, sqlUtf8,
                           velquora::engine::Credentials{std::string(userUtf8), std::string(passwordUtf8)}),
        note);
}

void EmbeddedTransport::queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                                      std::string_view passwordUtf8,
                                      const std::function<void(std::string_view)>& take, AnswerNote& note)
{
    velquora::engine::PiecewiseReply reply = engine_->queryPiecesFrom(
        {}, sqlUtf8, velquora::engine::Credentials{std::string(userUtf8), std::string(passwordUtf8)});
    if (!reply.next) {
        // A refusal is always whole.
        take(noted(velquora::engine::Reply{std::move(reply.first), reply.refusal, reply.retryAfter}, note));
        return;
    }
    // A reply in pieces skips noted, so a note reused from an earlier call has to be cleared here.
    note = AnswerNote{};
    take(reply.first);
    // Lets go of the first piece before the rest are pulled, so a large one is not held
    // throughout.
    reply.first = std::string();
    // An empty piece ends the reply, though an empty first piece is still handed on.
    for (std::string piece = reply.next(); !piece.empty(); piece = reply.next()) take(piece);
}

std::string EmbeddedTransport::describe() const
{
    return "the local database " + database_;
}

std::string EmbeddedTransport::noted(velquora::engine::Reply reply, AnswerNote& note) const
{
    note = AnswerNote{};
    if (reply.refusal != Refusal::None)
        note.errorCode = std::string(velquora::engine::refusalInfo(reply.refusal).name);
    // Only the text grows here; the code in note is the same with or without the default database.
    if (byDefault_ && isLoginRefusal(reply.refusal)) reply.text += " (local database " + database_ + ")";
    return std::move(reply.text);
}

}  // namespace dvk::transport
