#pragma once
// The Velquora engine: what the server does, without sockets. Stateless between calls,
// safe to call from several threads; each call takes what it needs from the store.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/engine/Clock.h"

namespace velquora::store {
class Store;
}

namespace velquora::engine {

struct Credentials {
    std::string user;      // UTF-8
    std::string password;  // UTF-8
};

class Engine {
public:
    virtual ~Engine() = default;
    // A command document (UTF-8 when valid UTF-8, else Windows-1253). Returns the reply
    // text in UTF-8: an XML document (starts with '<'), or an error text (never starts
    // with '<', never empty). Never throws for bad input.
    virtual std::string execute(std::string_view document) = 0;
    // One read-only SELECT (UTF-8). Returns a data packet or an error text, in UTF-8,
    // with the same rule for the first character.
    virtual std::string query(std::string_view sql, const Credentials& who) = 0;
};

// How much a password hash costs. Minimum is for tests only: it makes hashes cheap to break.
enum class PasswordCost { Interactive, Minimum };

struct EngineOptions {
    // Create the schema when the database is new (and its folder when missing).
    bool create = false;
    // With create: fill a new database with the demo companies, users and records.
    bool demoData = false;
    // The demo users' password; unset = the setting VLQ_DEMO_PASSWORD, else "demo".
    std::optional<std::string> demoPassword;

    PasswordCost passwordCost = PasswordCost::Interactive;
    std::chrono::milliseconds queryTimeLimit{10'000};
    std::size_t queryRowLimit = 100'000;
    std::size_t authCacheEntries = 1024;
    // Wall clock for the server date and failure throttling; null = the system clock.
    std::shared_ptr<const Clock> clock;
};

// The engine over a store that someone else opened (the network server, tests).
std::unique_ptr<Engine> makeEngine(std::shared_ptr<store::Store> store, const EngineOptions& options);

// The engine over a store the caller chose and opened (with create, when options.create):
// a store without tables gets them first, with the demo companies when options.demoData.
// Throws std::runtime_error with the reason when the tables cannot be made.
std::unique_ptr<Engine> openEngine(std::shared_ptr<store::Store> store, const EngineOptions& options);

}  // namespace velquora::engine
