/*
 * Keeps a bounded list of login digests in order of last use, with a hash index of iterators into
 * it. contains and remember compute the digest before locking, then change list and index under
 * one lock, since an index entry without its list node would dangle. The random key_ is set once
 * in the constructor and only read until destruction, so key needs no lock.
 */
#include "server/engine/AuthCache.h"

#include <sodium.h>

#include <cstdint>
#include <stdexcept>

namespace velquora::engine {

namespace {

// Each part with its length first, so ("ab", "c") and ("a", "bc") differ.
void feed(crypto_generichash_state& state, std::string_view part)
{
    // The length goes in as eight bytes, lowest first: "ab" is preceded by 2 and seven zeros.
    const uint64_t length = part.size();
    unsigned char prefix[8];
    for (int i = 0; i < 8; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    crypto_generichash_update(&state, prefix, sizeof prefix);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(part.data()), part.size());
}

}  // namespace

AuthCache::AuthCache(std::size_t capacity, std::chrono::seconds lifetime)
    : capacity_(capacity), lifetime_(lifetime)
{
    static_assert(sizeof key_ >= crypto_generichash_KEYBYTES_MIN &&
                  sizeof key_ <= crypto_generichash_KEYBYTES_MAX);
    // A repeated sodium_init returns 1, so only a negative result is a failure. It has to precede
    // the drawing of the random key.
    if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
    randombytes_buf(key_, sizeof key_);
}

AuthCache::~AuthCache()
{
    // Unlike a plain memset, this is not optimised away just before the object ends.
    sodium_memzero(key_, sizeof key_);
}

std::string AuthCache::key(std::string_view user, std::string_view password,
                           std::string_view storedHash) const
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, key_, sizeof key_, crypto_generichash_BYTES);
    feed(state, user);
    feed(state, password);
    feed(state, storedHash);
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash_final(&state, out, sizeof out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

bool AuthCache::contains(std::string_view user, std::string_view password, std::string_view storedHash,
                         TimePoint now)
{
    if (capacity_ == 0) return false;
    const std::string digest = key(user, password, storedHash);
    std::lock_guard lock(mutex_);
    auto found = index_.find(digest);
    if (found == index_.end()) return false;
    // An entry is already stale at the very instant it expires. The list node goes first, because
    // the iterator to it is read from the index entry.
    if (found->second->expires <= now) {
        recent_.erase(found->second);
        index_.erase(found);
        return false;
    }
    // splice relinks the node without invalidating the iterator in the index. The expiry stays as
    // it was: use protects an entry from eviction, not from ageing.
    recent_.splice(recent_.begin(), recent_, found->second);
    return true;
}

void AuthCache::remember(std::string_view user, std::string_view password, std::string_view storedHash,
                         TimePoint now)
{
    if (capacity_ == 0) return;
    std::string digest = key(user, password, storedHash);
    std::lock_guard lock(mutex_);
    auto found = index_.find(digest);
    if (found != index_.end()) {
        found->second->expires = now + lifetime_;
        recent_.splice(recent_.begin(), recent_, found->second);
        return;
    }
    // Stale entries are not swept; they go when looked up or when they reach the back of a full
    // list.
    if (recent_.size() >= capacity_) {
        index_.erase(recent_.back().digest);
        recent_.pop_back();
    }
    // The digest is copied here because the next line moves it into the index, which needs the new
    // node's iterator.
    recent_.push_front(Entry{digest, now + lifetime_});
    index_.emplace(std::move(digest), recent_.begin());
}

}  // namespace velquora::engine
