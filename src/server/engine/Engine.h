#pragma once
// The Velquora engine: what the server does, without sockets. Stateless between calls,
// safe to call from several threads; each call opens what it needs from the store.
// CONTRACT SKETCH: the engine owner fills in the details and may add members.
#include <memory>
#include <string>
#include <string_view>

namespace velquora::engine {

class Store;  // velquora::store::Store in practice; see store/Store.h

struct Credentials {
    std::string user;      // UTF-8
    std::string password;  // UTF-8
};

class Engine {
public:
    virtual ~Engine() = default;
    // A command document (UTF-8 when valid UTF-8, else Windows-1253). Returns the reply
    // text in UTF-8: an XML document, or an error text. Never throws for bad input.
    virtual std::string execute(std::string_view document) = 0;
    // One read-only SELECT (UTF-8). Returns a data packet or an error text, in UTF-8.
    virtual std::string query(std::string_view sql, const Credentials& who) = 0;
};

}  // namespace velquora::engine
