#pragma once
// One engine per database file, shared by every embedded connection of the process.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "server/engine/Engine.h"

namespace dvk::transport {

class EngineCache {
public:
    // Opens (and on first use creates) the database; throws with a reason when it cannot.
    using Opener = std::function<std::shared_ptr<velquora::engine::Engine>(const std::string& database)>;

    explicit EngineCache(Opener opener) : opener_(std::move(opener)) {}

    // Paths naming the same file share one engine. The engine closes with the last connection
    // that holds it; the next connect opens it again. Opening runs under the lock, so two
    // first connects never both create the same database.
    std::shared_ptr<velquora::engine::Engine> get(const std::string& database);

private:
    std::mutex mutex_;
    Opener opener_;
    std::map<std::string, std::weak_ptr<velquora::engine::Engine>> engines_;
};

}  // namespace dvk::transport
