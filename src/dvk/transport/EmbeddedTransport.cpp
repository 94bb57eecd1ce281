#include "dvk/transport/EmbeddedTransport.h"

#include <utility>

namespace dvk::transport {

EmbeddedTransport::EmbeddedTransport(std::shared_ptr<velquora::engine::Engine> engine)
    : engine_(std::move(engine))
{
}

std::string EmbeddedTransport::execute(std::string_view document)
{
    return engine_->execute(document);
}

std::string EmbeddedTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                     std::string_view passwordUtf8)
{
    return engine_->query(sqlUtf8,
                          velquora::engine::Credentials{std::string(userUtf8), std::string(passwordUtf8)});
}

}  // namespace dvk::transport
