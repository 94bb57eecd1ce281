#pragma once
// Bounds the slow password checks of logins the cache does not know: a few run at once, a
// bounded number wait their turn, and each client address may hold only so many of either.
// Beyond that a login is refused at once, so a flood of bad logins ties up neither memory
// nor the threads that serve users whose logins are cached. Waiting addresses take turns,
// so an address with many logins waiting (a flood, or an office behind one NAT address)
// delays another address's login by at most one check per address.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquora::engine {

struct HashQueueLimits {
    std::size_t running = 2;      // checks at once
    std::size_t waiting = 64;     // checks waiting for a turn
    std::size_t perAddress = 48;  // checks running or waiting for one client address
    // Longest a check waits for its turn before it is refused as busy.
    std::chrono::milliseconds longestWait{20'000};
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

    // Waits for a turn; empty, at once, when the queue or the address's allowance is full,
    // and after longestWait without a turn. An empty address (a caller in this process) has
    // no allowance of its own.
    std::optional<Ticket> enter(std::string_view address);

    std::size_t running() const;
    std::size_t waiting() const;

private:
    struct Waiter {
        bool granted = false;
    };

    void leave(const std::string& address);
    // Hands free turns to the waiting addresses in turn. Under mutex_.
    void grant();
    void forget(const std::string& address);

    HashQueueLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t running_ = 0;
    std::size_t waiting_ = 0;
    std::unordered_map<std::string, std::size_t> perAddress_;
    std::unordered_map<std::string, std::deque<Waiter*>> waiters_;
    std::deque<std::string> order_;  // addresses with waiters, next first
};

}  // namespace velquora::engine
