/*
 * Keeps released HTTP transports in one list behind a mutex. take moves a match out to the caller;
 * lend wraps a transport in a shared_ptr whose deleter moves it back once the last holder lets go.
 * A transport thus belongs either to the list or to its holder.
 */
#include "dvk/transport/HttpSessions.h"

#include <algorithm>

namespace dvk::transport {

HttpSessions::HttpSessions(std::size_t kept) : kept_(std::make_shared<Kept>())
{
    kept_->limit = kept;
}

std::unique_ptr<HttpTransport> HttpSessions::take(const HttpAddress& address, const HttpOptions& options)
{
    std::vector<std::unique_ptr<HttpTransport>> closed;  // let go outside the lock
    std::unique_ptr<HttpTransport> found;
    {
        std::lock_guard lock(kept_->mutex);
        auto& transports = kept_->transports;
        // Searches from the newest end, so the match released last wins. erase returns the element
        // after the gap, and the next --it steps to the one before it.
        for (auto it = transports.end(); it != transports.begin() && !found;) {
            --it;
            if (!(*it)->serves(address, options)) continue;
            std::unique_ptr<HttpTransport> candidate = std::move(*it);
            it = transports.erase(it);
            if (candidate->keptAlive())
                found = std::move(candidate);
            else
                closed.push_back(std::move(candidate));
        }
    }
    return found;
}

std::shared_ptr<Transport> HttpSessions::lend(std::unique_ptr<HttpTransport> transport)
{
    // Weak, so a handle that outlives the HttpSessions simply closes its transport.
    std::weak_ptr<Kept> weak = kept_;
    return std::shared_ptr<HttpTransport>(transport.release(), [weak](HttpTransport* released) {
        std::unique_ptr<HttpTransport> owned(released);
        auto kept = weak.lock();
        if (!kept || !owned->keptAlive()) return;
        std::unique_ptr<HttpTransport> dropped;  // closed outside the lock
        try {
            std::lock_guard lock(kept->mutex);
            // Without this, a limit of 0 would reach front() on an empty list.
            if (kept->limit == 0) return;
            if (kept->transports.size() >= kept->limit) {
                dropped = std::move(kept->transports.front());
                kept->transports.erase(kept->transports.begin());
            }
            kept->transports.push_back(std::move(owned));
        } catch (...) {
            // Out of memory: the transport simply closes, as it would without keeping.
        }
    });
}

}  // namespace dvk::transport
