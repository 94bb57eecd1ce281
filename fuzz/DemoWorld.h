#pragma once
// One demo database per fuzzing process, an engine over it on a clock the targets move, and
// texts that no reply to the first company may ever hold.
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/FixedClock.h"
#include "support/TempStore.h"

namespace dvk::fuzz {

class DemoWorld {
public:
    // Made on first use, removed when the process ends normally.
    static DemoWorld& get();
    ~DemoWorld();
    DemoWorld(const DemoWorld&) = delete;
    DemoWorld& operator=(const DemoWorld&) = delete;

    velquora::engine::Engine& engine() { return *engine_; }
    // Moves the clock past the failure window, so throttling never hides the paths behind a login.
    void nextRequest();
    // Salts and hashes of the USERS table: what no reply may ever contain.
    const std::vector<std::string>& hashSecrets() const { return hashSecrets_; }
    // The hashes' parts and a customer name of the second company: what no reply to the
    // first company's user may contain.
    const std::vector<std::string>& firstCompanySecrets() const { return firstCompanySecrets_; }
    // Changes whenever another connection has committed to the database.
    int64_t dataVersion();

private:
    DemoWorld();
    testsupport::TempStore temp_;
    std::shared_ptr<testsupport::FixedClock> clock_;
    std::unique_ptr<velquora::engine::Engine> engine_;
    sqlite3* watcher_ = nullptr;
    std::vector<std::string> hashSecrets_;
    std::vector<std::string> firstCompanySecrets_;
    uint64_t requests_ = 0;
};

inline constexpr const char* kUser = "demo";  // the first company's demo user

}  // namespace dvk::fuzz
