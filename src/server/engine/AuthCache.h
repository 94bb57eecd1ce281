#pragma once
// Recent successful logins, so repeated requests skip the deliberately slow hash. An entry
// is a keyed digest of user, password and stored hash (the key is random per process), so
// neither the password nor anything that checks it offline is kept; a changed password
// changes the stored hash and so misses the cache.
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquora::engine {

class AuthCache {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    AuthCache(std::size_t capacity, std::chrono::seconds lifetime);
    ~AuthCache();
    AuthCache(const AuthCache&) = delete;
    AuthCache& operator=(const AuthCache&) = delete;

    bool contains(std::string_view user, std::string_view password, std::string_view storedHash,
                  TimePoint now);
    void remember(std::string_view user, std::string_view password, std::string_view storedHash,
                  TimePoint now);
    // The keyed digest entries are filed under; it tells identical logins apart from others
    // without keeping the password.
    std::string key(std::string_view user, std::string_view password, std::string_view storedHash) const;

private:
    struct Entry {
        std::string digest;
        TimePoint expires;
    };

    std::size_t capacity_;
    std::chrono::seconds lifetime_;
    unsigned char key_[32];
    std::mutex mutex_;
    std::list<Entry> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace velquora::engine
