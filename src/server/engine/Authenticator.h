#pragma once
// Who is asking: checks a user name and password against the store, with the cache of
// recent successes, the throttle on failures and the bounded queue of password checks.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/engine/AuthCache.h"
#include "server/engine/Clock.h"
#include "server/engine/HashQueue.h"
#include "server/engine/LoginThrottle.h"
#include "server/engine/PasswordHasher.h"
#include "server/store/Store.h"

namespace velquora::engine {

// One text for an unknown user and a wrong password, so replies do not tell which names exist.
inline constexpr const char* kInvalidLogin = "Invalid user name or password";
// A login refused because too many password checks are running or waiting.
inline constexpr const char* kLoginsBusy = "The server is busy checking other logins; try again in a moment";

// What a login may be admitted by: starting a session takes the password itself, so a stolen
// key cannot renew itself for ever.
enum class Admit { PasswordOrSession, PasswordOnly };

// A session begun for a user: the key goes to the client, once; the store has its digest.
struct StartedSession {
    std::string key;
    std::string expires;  // as store::Session::expires
};

class Authenticator {
public:
    // The stand-in hash for unknown names is ready at once (made without hashing), so the
    // first unknown name costs what every later one does.
    Authenticator(store::Store& store, const PasswordHasher& hasher, std::shared_ptr<const Clock> clock,
                  std::size_t cacheEntries, ThrottlePolicy throttle = {}, HashQueueLimits queue = {});

    const HashQueue& checks() const { return queue_; }

    // The user, or ReplyError with the text for the client. clientAddress: see RequestOrigin.
    // A session key of the user's, sent as the password, admits without the hash; anything
    // else, a stale key included, is checked as a password.
    store::User authenticate(std::string_view user, std::string_view password,
                             std::string_view clientAddress = {}, Admit admit = Admit::PasswordOrSession);

    // A session of the admitted user that lasts lifetime from now.
    // Ends the user's oldest sessions beyond keepPerUser.
    StartedSession startSession(const store::User& user, std::chrono::seconds lifetime,
                                std::size_t keepPerUser);
    // False when the key names no session.
    bool endSession(std::string_view key);

    // authenticate() in two halves, for a caller that looks the user up itself inside a read
    // of its own (Store::queryRowsFor). First, before anything is read: the name is refused
    // here when authenticate() would refuse it unread (ReplyError).
    void screen(std::string_view user);
    // Then, with the user found under the name: the company when the cache of recent logins
    // vouches for this password, without a password check; nullopt when only authenticate()
    // can tell.
    std::optional<int32_t> vouchedCompany(std::string_view user, std::string_view password,
                                          const std::optional<store::User>& found);

    // What an unknown name's password is checked against.
    const std::string& standInHash() const { return standIn_; }

private:
    void screen(std::string_view user, AuthCache::TimePoint now);
    bool vouched(std::string_view user, std::string_view password, const std::optional<store::User>& found,
                 AuthCache::TimePoint now);

    // One check of a (user, password, stored hash) under way; identical logins sent at once
    // wait for it instead of hashing again.
    enum class Outcome { Pending, Valid, Invalid, NotChecked };
    struct Check {
        std::mutex mutex;
        std::condition_variable done;
        Outcome outcome = Outcome::Pending;
    };
    std::optional<store::User> sessionUser(std::string_view user, std::string_view key,
                                           std::chrono::system_clock::time_point now);
    bool check(std::string_view user, std::string_view password, const std::string& storedHash,
               std::string_view clientAddress, bool known);
    bool hashAndCount(std::string_view user, std::string_view password, const std::string& storedHash,
                      std::string_view clientAddress, bool known);

    store::Store& store_;
    const PasswordHasher& hasher_;
    std::shared_ptr<const Clock> clock_;
    AuthCache cache_;
    LoginThrottle throttle_;
    HashQueue queue_;
    std::string standIn_;
    std::mutex checksMutex_;
    std::unordered_map<std::string, std::shared_ptr<Check>> checks_;
};

}  // namespace velquora::engine
