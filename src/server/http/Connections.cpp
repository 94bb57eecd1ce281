/*
 * Keeps count of open connections and can tell them all to stop. admit() takes a place and returns
 * a Ticket, attach() then links the connection to it, and the Ticket's destructor gives the place
 * back through release(). One mutex guards both maps. A Ticket holds a plain pointer to its
 * Connections, which must therefore outlive it.
 */
#include "server/http/Connections.h"

#include <vector>

namespace velquora::http {

Connections::Connections(std::size_t total, std::size_t perAddress) : total_(total), perAddress_(perAddress)
{
}

Connections::Ticket::Ticket(Ticket&& other) noexcept : owner_(other.owner_), id_(other.id_)
{
    // Only one Ticket may give the place back; the emptied one's destructor does nothing.
    other.owner_ = nullptr;
}

Connections::Ticket::~Ticket()
{
    if (owner_ != nullptr) owner_->release(id_);
}

std::optional<Connections::Ticket> Connections::admit(const std::string& address)
{
    std::lock_guard lock(mutex_);
    if (entries_.size() >= total_) return std::nullopt;
    std::size_t& count = perAddressCount_[address];
    if (count >= perAddress_) {
        // The lookup above has just inserted a zero count, which gets here only when perAddress_
        // is 0; without the erase, each refused address would stay in the map.
        if (count == 0) perAddressCount_.erase(address);
        return std::nullopt;
    }
    ++count;
    const std::uint64_t id = nextId_++;
    // The weak pointer stays empty until attach(), and stopAll() passes over such an entry.
    entries_.emplace(id, Entry{address, {}});
    return Ticket(this, id);
}

void Connections::attach(const Ticket& ticket, std::weak_ptr<Connection> connection)
{
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(ticket.id_); found != entries_.end())
        found->second.connection = std::move(connection);
}

void Connections::stopAll(bool force)
{
    // Strong references keep the connections alive after the lock is dropped. Under the lock, a
    // ticket released here would lock mutex_ a second time and deadlock.
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, entry] : entries_)
            if (auto connection = entry.connection.lock()) live.push_back(std::move(connection));
    }
    // Outside the lock: a connection let go here may release its ticket.
    for (auto& connection : live) {
        if (force)
            connection->closeNow();
        else
            connection->stopWhenIdle();
    }
}

std::size_t Connections::open() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void Connections::release(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return;
    auto count = perAddressCount_.find(found->second.address);
    // Dropping the count at zero keeps the map to addresses with open connections.
    if (count != perAddressCount_.end() && --count->second == 0) perAddressCount_.erase(count);
    entries_.erase(found);
}

}  // namespace velquora::http
