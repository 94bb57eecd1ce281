#pragma once
// Who is asking: checks a user name and password against the store, with the cache of
// recent successes and the throttle on failures.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/engine/AuthCache.h"
#include "server/engine/Clock.h"
#include "server/engine/LoginThrottle.h"
#include "server/engine/PasswordHasher.h"
#include "server/store/Store.h"

namespace velquora::engine {

// One text for an unknown user and a wrong password, so replies do not tell which names exist.
inline constexpr const char* kInvalidLogin = "Invalid user name or password";

class Authenticator {
public:
    Authenticator(store::Store& store, const PasswordHasher& hasher, std::shared_ptr<const Clock> clock,
                  std::size_t cacheEntries, ThrottlePolicy throttle = {});

    // The user, or ReplyError with the text for the client.
    store::User authenticate(std::string_view user, std::string_view password);

private:
    // A real hash to check against when the user does not exist, so that answer takes as
    // long as a wrong password.
    const std::string& standInHash();

    store::Store& store_;
    const PasswordHasher& hasher_;
    std::shared_ptr<const Clock> clock_;
    AuthCache cache_;
    LoginThrottle throttle_;
    std::once_flag standInOnce_;
    std::string standIn_;
};

}  // namespace velquora::engine
