/*
 * Admits a user by the cheapest proof that holds: a session key, then the cache of recent logins,
 * then the slow password hash. authenticate screens the name and any lockout first; check lets
 * identical logins share one hash, and hashAndCount passes the throttle and the queue before
 * hashing and records the result afterwards. Refused logins leave as ReplyError. checksMutex_
 * guards the map of running checks, while each Check has its own mutex for its outcome, so waiting
 * for one hash does not hold up the map.
 */
#include "server/engine/Authenticator.h"

#include "server/engine/ReplyError.h"
#include "server/engine/SessionKeys.h"
#include "server/engine/UserName.h"

namespace velquora::engine {

namespace {

// Counted from the password check, as cache hits do not extend it: a login in constant use is
// hashed again after 15 minutes.
constexpr std::chrono::minutes kCacheLifetime{15};

[[noreturn]] void refuseThrottled(std::chrono::seconds wait)
{
    throw ReplyError(
        Refusal::LockedOut,
        "Too many failed logins for this user; try again in " + std::to_string(wait.count()) + " seconds",
        wait);
}

}  // namespace

// store and hasher are kept by reference and must outlive this object. standIn_ is made from
// hasher_, which is declared, and so initialised, before it.
Authenticator::Authenticator(store::Store& store, const PasswordHasher& hasher,
                             std::shared_ptr<const Clock> clock, std::size_t cacheEntries,
                             ThrottlePolicy throttle, HashQueueLimits queue)
    : store_(store),
      hasher_(hasher),
      clock_(std::move(clock)),
      cache_(cacheEntries, kCacheLifetime),
      throttle_(throttle),
      queue_(queue),
      standIn_(hasher_.unmatchableHash())
{
}

store::User Authenticator::authenticate(std::string_view user, std::string_view password,
                                        std::string_view clientAddress, Admit admit)
{
    // One reading serves the lockout, the session and the cache, so they judge the same moment.
    const auto now = clock_->now();
    screen(user, now);
    // A lockout holds for a session key as it does for the right password.
    // A key that no longer admits is still checked as a password (it could be one); when
    // that fails too, the code says the session ended, the text stays the login's.
    const bool triedKey = admit == Admit::PasswordOrSession && looksLikeSessionKey(password);
    if (triedKey) {
        if (auto admitted = sessionUser(user, password, now)) return *admitted;
    }
    std::optional<store::User> found = store_.findUser(user);
    // A disabled user is answered exactly as an unknown one, in the same time.
    if (found && found->disabled) found.reset();
    // True only when found holds a user, which the dereference relies on.
    if (vouched(user, password, found, now)) return *found;
    const std::string& storedHash = found ? found->passwordHash : standIn_;
    if (!check(user, password, storedHash, clientAddress, found.has_value()) || !found)
        throw ReplyError(triedKey ? Refusal::SessionEnded : Refusal::BadCredentials, kInvalidLogin);
    return *found;
}

std::optional<store::User> Authenticator::sessionUser(std::string_view user, std::string_view key,
                                                      std::chrono::system_clock::time_point now)
{
    const std::optional<store::Session> session = store_.findSession(sessionDigest(key));
    // Expiry is compared as text, which relies on utcText giving forms that sort in time order. A
    // key is refused from the very second it expires.
    if (!session || session->userName != user || session->expires <= utcText(now)) return std::nullopt;
    std::optional<store::User> found = store_.findUser(user);
    // The binding is the digest of the password hash at the session's start, so a changed password
    // ends older sessions without touching their records. Reading the user afresh makes a
    // disabling count at once.
    if (!found || found->disabled || session->binding != sessionDigest(found->passwordHash))
        return std::nullopt;
    return found;
}

StartedSession Authenticator::startSession(const store::User& user, std::chrono::seconds lifetime,
                                           std::size_t keepPerUser)
{
    const auto now = clock_->now();
    StartedSession started{newSessionKey(), utcText(now + lifetime)};
    store_.addSession(
        {sessionDigest(started.key), user.name, sessionDigest(user.passwordHash), started.expires},
        utcText(now), keepPerUser);
    return started;
}

bool Authenticator::endSession(std::string_view key)
{
    // The form is tested first, so text that cannot be a key never reaches the store.
    return looksLikeSessionKey(key) && store_.removeSession(sessionDigest(key));
}

void Authenticator::screen(std::string_view user)
{
    screen(user, clock_->now());
}

void Authenticator::screen(std::string_view user, AuthCache::TimePoint now)
{
    // No such name can be in USERS: refused before anything slow or stored happens.
    if (!couldBeUserName(user)) throw ReplyError(Refusal::BadCredentials, kInvalidLogin);
    // Only asks for the wait. begin is called in hashAndCount, so logins by session key or cache
    // start no counted attempt.
    if (auto wait = throttle_.waitFor(user, now); wait.count() > 0) refuseThrottled(wait);
}

std::optional<int32_t> Authenticator::vouchedCompany(std::string_view user, std::string_view password,
                                                     const std::optional<store::User>& found)
{
    if (!vouched(user, password, found, clock_->now())) return std::nullopt;
    return found->companyId;
}

bool Authenticator::vouched(std::string_view user, std::string_view password,
                            const std::optional<store::User>& found, AuthCache::TimePoint now)
{
    return found && !found->disabled && cache_.contains(user, password, found->passwordHash, now);
}

// The first caller for a key does the work and the rest take its outcome: three identical logins
// at once cost one hash and one throttle attempt. Another password gives another key and so a
// check of its own.
bool Authenticator::check(std::string_view user, std::string_view password, const std::string& storedHash,
                          std::string_view clientAddress, bool known)
{
    const std::string key = cache_.key(user, password, storedHash);
    std::shared_ptr<Check> mine;
    std::shared_ptr<Check> theirs;
    {
        std::lock_guard lock(checksMutex_);
        // A new slot is a null pointer, which marks the first caller. Looking and filling under
        // one lock keeps two callers from both becoming first.
        auto& slot = checks_[key];
        if (slot) {
            theirs = slot;
        } else {
            slot = std::make_shared<Check>();
            mine = slot;
        }
    }
    if (theirs) {
        std::unique_lock lock(theirs->mutex);
        // The predicate covers an outcome set before the wait began, as well as spurious wake-ups.
        // The shared pointer keeps the Check alive after its map entry is gone.
        theirs->done.wait(lock, [&] { return theirs->outcome != Outcome::Pending; });
        // Whatever stopped the first caller, a lockout or an exception included, those waiting are
        // told the server is busy.
        if (theirs->outcome == Outcome::NotChecked)
            throw ReplyError(Refusal::Busy, kLoginsBusy, std::chrono::seconds(1));
        return theirs->outcome == Outcome::Valid;
    }
    // Also when the check is refused or fails: those waiting for it are told.
    struct Finish {
        Authenticator& self;
        const std::string& key;
        Check& check;
        Outcome outcome = Outcome::NotChecked;
        // The map entry goes before the outcome is set, so later arrivals start afresh instead of
        // joining a finished check. The two locks are taken one after the other, never nested.
        ~Finish()
        {
            {
                std::lock_guard lock(self.checksMutex_);
                self.checks_.erase(key);
            }
            {
                std::lock_guard lock(check.mutex);
                check.outcome = outcome;
            }
            check.done.notify_all();
        }
    } finish{*this, key, *mine};
    // If this throws, the outcome is still NotChecked when finish is destroyed.
    const bool valid = hashAndCount(user, password, storedHash, clientAddress, known);
    finish.outcome = valid ? Outcome::Valid : Outcome::Invalid;
    return valid;
}

bool Authenticator::hashAndCount(std::string_view user, std::string_view password,
                                 const std::string& storedHash, std::string_view clientAddress, bool known)
{
    // Counted when it starts: parallel guesses beyond the allowance are refused unhashed.
    if (auto wait = throttle_.begin(user, clock_->now()); wait.count() > 0) refuseThrottled(wait);
    // Entered after the throttle, so a locked-out user takes no place in the queue. The ticket
    // lives until the function returns, and so spans the hash.
    std::optional<HashQueue::Ticket> turn = queue_.enter(clientAddress);
    if (!turn) {
        // No password was judged, so the attempt begun above is withdrawn and not counted as a
        // failure.
        throttle_.abandoned(user);
        throw ReplyError(Refusal::Busy, kLoginsBusy, std::chrono::seconds(1));
    }
    bool valid = false;
    try {
        // verify has to stand first: with known in front, && would skip the hash for unknown names
        // and answer them faster.
        valid = hasher_.verify(storedHash, password) && known;
    } catch (...) {
        throttle_.abandoned(user);
        throw;
    }
    // Queueing and hashing take time, so the clock is read again: the failure and the cache
    // lifetime count from the result.
    const auto now = clock_->now();
    if (!valid) {
        throttle_.failed(user, now);
        return false;
    }
    throttle_.succeeded(user);
    cache_.remember(user, password, storedHash, now);
    return true;
}

}  // namespace velquora::engine
