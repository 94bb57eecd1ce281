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

    std::string execute(std::string_view document) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8,
                      std::string_view passwordUtf8) override;
    void queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8, std::string_view passwordUtf8,
                       const std::function<void(std::string_view)>& take) override;
    std::string describe() const override;

private:
    std::string noted(std::string reply) const;

    std::shared_ptr<velquora::engine::Engine> engine_;
    std::string database_;
    bool byDefault_;
};

}  // namespace dvk::transport
