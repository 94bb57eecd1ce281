#pragma once
// The engine in this process: the default when no server is named.
#include <memory>
#include <string>

#include "dvk/transport/Transport.h"
#include "server/engine/Engine.h"

namespace dvk::transport {

class EmbeddedTransport final : public Transport {
public:
    // byDefault: the database was taken because nothing names a server or a database; a
    // refused login then says which database refused it, so a user of a real server's
    // account sees why it is unknown here.
    EmbeddedTransport(std::shared_ptr<velquora::engine::Engine> engine, std::string database,
                      bool byDefault = false);

    using Transport::execute;
    using Transport::query;
    using Transport::queryInPieces;
    std::string execute(std::string_view document, AnswerNote& note) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                      AnswerNote& note) override;
    void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                       const std::function<void(std::string_view)>& take, AnswerNote& note) override;
    std::string describe() const override;

private:
    // The reply's text, with the database named after a refused login, and its code in note.
    std::string noted(velquora::engine::Reply reply, AnswerNote& note) const;

    std::shared_ptr<velquora::engine::Engine> engine_;
    std::string database_;
    bool byDefault_;
};

}  // namespace dvk::transport
