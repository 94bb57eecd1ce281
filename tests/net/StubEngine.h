#pragma once
// An engine that answers from a script and remembers what it was asked, so the front end
// and the transport can be tested without a database.
#include <atomic>
#include <chrono>
#include <mutex>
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

    std::vector<std::string> documentsSeen()
    {
        std::lock_guard lock(mutex_);
        return documents;
    }

    std::string executeReply = "<REPLY OK=\"1\"/>";
    std::string queryReply = "<DATAPACKET Version=\"2.0\"/>";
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
