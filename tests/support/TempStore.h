#pragma once
// A demo database in a temporary folder with cheap password hashes, and an engine over it
// on a fixed clock: one per test, so no test sees another's writes.
#include <memory>
#include <string>

#include "FixedClock.h"
#include "TempDir.h"
#include "server/engine/Engine.h"
#include "server/store/Store.h"

namespace dvk::testsupport {

inline constexpr const char* kDemoPassword = "demo-secret";

// Engine options for tests: minimum-cost hashes, the given clock.
velquora::engine::EngineOptions testEngineOptions(
    std::shared_ptr<const velquora::engine::Clock> clock = nullptr);

// The engine on a SQLite file, as the embedded library opens it (created when options.create).
std::unique_ptr<velquora::engine::Engine> openSqliteEngine(const std::string& path,
                                                           const velquora::engine::EngineOptions& options);

// Creates the demo database at path (minimum-cost hashes); both demo users get password.
void createDemoDatabase(const std::string& path, const std::string& password = kDemoPassword);

class TempStore {
public:
    // demoData false: the tables only, no companies and no users.
    explicit TempStore(bool demoData = true);

    const std::string& path() const { return path_; }
    velquora::store::Store& store() { return *store_; }
    std::shared_ptr<velquora::store::Store> sharedStore() { return store_; }
    FixedClock& clock() { return *clock_; }
    // The engine over this store (made on first use, with testEngineOptions and the clock).
    velquora::engine::Engine& engine();
    // A second engine over the same file, as another process would have.
    std::unique_ptr<velquora::engine::Engine> openEngine(velquora::engine::EngineOptions options) const;

    // A SELECT straight on the file, bypassing the engine: tests check what was written.
    long long count(const std::string& sql) const;

private:
    TempDir dir_;
    std::string path_;
    std::shared_ptr<FixedClock> clock_;
    std::shared_ptr<velquora::store::Store> store_;
    std::unique_ptr<velquora::engine::Engine> engine_;
};

}  // namespace dvk::testsupport
