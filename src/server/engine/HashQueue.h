#pragma once
// Bounds the slow password checks of logins the cache does not know: a few run at once, a
// bounded number wait their turn, and each client address may hold only a few of either.
// Beyond that a login is refused at once, so a flood of bad logins ties up neither memory
// nor the threads that serve users whose logins are cached.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquora::engine {

struct HashQueueLimits {
    std::size_t running = 2;     // checks at once
    std::size_t waiting = 16;    // checks waiting for a turn
    std::size_t perAddress = 4;  // checks running or waiting for one client address
};

class HashQueue {
public:
    explicit HashQueue(HashQueueLimits limits);

    // A turn at hashing; gives it back when destroyed.
    class Ticket {
    public:
        Ticket(HashQueue& queue, std::string address) : queue_(&queue), address_(std::move(address)) {}
        Ticket(Ticket&& other) noexcept : queue_(other.queue_), address_(std::move(other.address_))
        {
            other.queue_ = nullptr;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket()
        {
            if (queue_) queue_->leave(address_);
        }

    private:
        HashQueue* queue_;
        std::string address_;
    };

    // Waits for a turn; empty, at once, when the queue or the address's allowance is full.
    // An empty address (a caller in this process) has no allowance of its own.
    std::optional<Ticket> enter(std::string_view address);

private:
    void leave(const std::string& address);

    HashQueueLimits limits_;
    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    std::unordered_map<std::string, std::size_t> perAddress_;
};

}  // namespace velquora::engine
