#include "server/engine/Authenticator.h"

#include "server/engine/ReplyError.h"

namespace velquora::engine {

namespace {

constexpr std::chrono::minutes kCacheLifetime{15};

}  // namespace

Authenticator::Authenticator(store::Store& store, const PasswordHasher& hasher,
                             std::shared_ptr<const Clock> clock, std::size_t cacheEntries,
                             ThrottlePolicy throttle)
    : store_(store),
      hasher_(hasher),
      clock_(std::move(clock)),
      cache_(cacheEntries, kCacheLifetime),
      throttle_(throttle)
{
}

const std::string& Authenticator::standInHash()
{
    std::call_once(standInOnce_, [this] { standIn_ = hasher_.hash("velquora stand-in"); });
    return standIn_;
}

store::User Authenticator::authenticate(std::string_view user, std::string_view password)
{
    const auto now = clock_->now();
    if (auto wait = throttle_.waitFor(user, now); wait.count() > 0)
        throw ReplyError("Too many failed logins for this user; try again in " +
                         std::to_string(wait.count()) + " seconds");

    std::optional<store::User> found = store_.findUser(user);
    // A disabled user is answered exactly as an unknown one, in the same time.
    if (found && found->disabled) found.reset();
    if (found && cache_.contains(user, password, found->passwordHash, now)) return *found;

    bool valid = false;
    if (found) {
        valid = hasher_.verify(found->passwordHash, password);
    } else {
        hasher_.verify(standInHash(), password);
    }
    if (!valid) {
        throttle_.failed(user, now);
        throw ReplyError(kInvalidLogin);
    }
    throttle_.succeeded(user);
    cache_.remember(user, password, found->passwordHash, now);
    return *found;
}

}  // namespace velquora::engine
