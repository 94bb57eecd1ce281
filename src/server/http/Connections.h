#pragma once
// The open connections: caps on how many in total and per client address, and a register
// of them so the server can stop them all.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velquora::http {

// What the server may ask of an open connection, from any thread.
class Connection {
public:
    virtual ~Connection() = default;
    // Finish the request under way, if any, and close; close at once when there is none.
    virtual void stopWhenIdle() = 0;
    virtual void closeNow() = 0;
};

class Connections {
public:
    Connections(std::size_t total, std::size_t perAddress);

    // A connection's place under the caps, given back when it is destroyed.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

    private:
        friend class Connections;
        Ticket(Connections* owner, std::uint64_t id) : owner_(owner), id_(id) {}
        Connections* owner_;
        std::uint64_t id_;
    };

    // nullopt when the address or the server already has as many connections as allowed.
    std::optional<Ticket> admit(const std::string& address);
    // Registers the connection the ticket was given to, so stopAll() reaches it.
    void attach(const Ticket& ticket, std::weak_ptr<Connection> connection);
    // force: close at once; else let each finish its request under way.
    void stopAll(bool force);
    std::size_t open() const;

private:
    void release(std::uint64_t id);

    struct Entry {
        std::string address;
        std::weak_ptr<Connection> connection;
    };
    const std::size_t total_;
    const std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, Entry> entries_;
    std::map<std::string, std::size_t> perAddressCount_;
};

}  // namespace velquora::http
