#pragma once
// An engine that answers from a script and remembers what it was asked, so the front end
// and the transport can be tested without a database.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/Engine.h"

namespace dvk::nettest {

class StubEngine final : public velquora::engine::Engine {
public:
    std::string execute(std::string_view document) override
    {
        wait();
        std::lock_guard lock(mutex_);
        documents.emplace_back(document);
        return executeReply;
    }
    std::string query(std::string_view sql, const velquora::engine::Credentials& who) override
    {
        wait();
        std::lock_guard lock(mutex_);
        queries.emplace_back(sql);
        users.push_back(who.user);
        passwords.push_back(who.password);
        return queryReply;
    }

    velquora::engine::PiecewiseReply queryPiecesFrom(const velquora::engine::RequestOrigin& origin,
                                                     std::string_view sql,
                                                     const velquora::engine::Credentials& who) override
    {
        velquora::engine::Reply whole = queryFrom(origin, sql, who);
        if (queryPieces.empty()) return {std::move(whole.text), {}, whole.refusal, whole.retryAfter};
        auto rest = std::make_shared<std::vector<std::string>>(queryPieces.begin() + 1, queryPieces.end());
        auto at = std::make_shared<std::size_t>(0);
        return {queryPieces.front(), [rest, at, fail = failAfterPieces]() -> std::string {
                    if (*at < rest->size()) return (*rest)[(*at)++];
                    if (fail) throw std::runtime_error("the store went away");
                    return {};
                }};
    }

    std::vector<std::string> documentsSeen()
    {
        std::lock_guard lock(mutex_);
        return documents;
    }

    std::string executeReply = "<REPLY OK=\"1\"/>";
    std::string queryReply = "<DATAPACKET Version=\"2.0\"/>";
    // Set: queries are answered in these pieces instead, and with failAfterPieces the piece
    // after them fails.
    std::vector<std::string> queryPieces;
    bool failAfterPieces = false;
    std::vector<std::string> documents, queries, users, passwords;
    // How long each call takes: for requests that must still be running when something happens.
    std::atomic<int> delayMs{0};
    std::atomic<int> started{0};

private:
    void wait()
    {
        ++started;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
    }
    std::mutex mutex_;
};

}  // namespace dvk::nettest
