#pragma once
// The engine in this process: the default when no server is named.
#include <memory>

#include "dvk/transport/Transport.h"
#include "server/engine/Engine.h"

namespace dvk::transport {

class EmbeddedTransport final : public Transport {
public:
    explicit EmbeddedTransport(std::shared_ptr<velquora::engine::Engine> engine);

    std::string execute(std::string_view document) override;
    std::string query(std::string_view sqlUtf8, std::string_view userUtf8,
                      std::string_view passwordUtf8) override;

private:
    std::shared_ptr<velquora::engine::Engine> engine_;
};

}  // namespace dvk::transport
