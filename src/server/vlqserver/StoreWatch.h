#pragma once
// Watches the database from a thread of its own, once a second, so /v1/ready and
// vlqserver_database_up answer from what it last saw without touching the store (a probe
// never waits behind work, and a scrape costs the database nothing). The log says once when
// the database is lost, with the reason, and once when it is back, with how long it was away.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/http/ServerLog.h"

// How long /v1/ready fails after a command could not write.
inline constexpr std::chrono::seconds kWriteHold{10};

namespace velquora::store {
class Store;
}

namespace velquora::vlqserver {

class StoreWatch {
public:
    // Looks once before returning, so the first answer is a real one.
    StoreWatch(std::shared_ptr<store::Store> store, const http::ServerLog& log,
               std::chrono::milliseconds every = std::chrono::seconds(1));
    ~StoreWatch();
    StoreWatch(const StoreWatch&) = delete;
    StoreWatch& operator=(const StoreWatch&) = delete;

    // Empty while the database serves; else the kind of trouble, for anyone to read (never a
    // host, port or path: those go to the log).
    std::string problem() const;
    bool up() const { return up_.load(); }

    // A command failed because the store could not be used (a full disk, a read-only file,
    // the database gone): not ready for writeHold from now, so a load balancer stops sending
    // here; a look that fails keeps it so longer.
    void writeFailed();

private:
    void look();
    void run();

    std::shared_ptr<store::Store> store_;
    const http::ServerLog& log_;
    std::chrono::milliseconds every_;
    std::atomic<bool> up_{true};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::string problem_;
    std::chrono::steady_clock::time_point lostAt_{};
    std::chrono::steady_clock::time_point writeFailedAt_{};
    bool writeFailed_ = false;
    std::thread thread_;
};

}  // namespace velquora::vlqserver
