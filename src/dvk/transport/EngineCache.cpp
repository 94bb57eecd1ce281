/*
 * Finds a live engine by normalized path or opens one, keeping only weak references so that the
 * callers decide how long it lives.
 */
#include "dvk/transport/EngineCache.h"

#include <filesystem>

namespace dvk::transport {

namespace {

std::string cacheKey(const std::string& database)
{
    std::error_code ignored;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(database), ignored);
    return canonical.empty() ? database : canonical.string();
}

}  // namespace

std::shared_ptr<velquora::engine::Engine> EngineCache::get(const std::string& database)
{
    const std::string key = cacheKey(database);
    std::lock_guard lock(mutex_);
    if (auto engine = engines_[key].lock()) {
        return engine;
    }
    auto engine = opener_(database);
    engines_[key] = engine;
    // The local pointer still holds the new engine, so this sweep drops only entries whose engines
    // are gone.
    std::erase_if(engines_, [](const auto& entry) { return entry.second.expired(); });
    return engine;
}

}  // namespace dvk::transport
