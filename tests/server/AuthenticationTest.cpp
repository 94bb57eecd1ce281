// Logins: one answer for unknown users and wrong passwords, the cache of successes, the
// throttle on failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempStore.h"
#include "server/engine/AuthCache.h"
#include "server/engine/Authenticator.h"
#include "server/engine/LoginThrottle.h"
#include "server/engine/ReplyError.h"

namespace velquora::engine {
namespace {

using dvk::testsupport::kDemoPassword;
using namespace std::chrono_literals;

std::string refusal(Authenticator& auth, std::string_view user, std::string_view password)
{
    try {
        auth.authenticate(user, password);
    } catch (const ReplyError& e) {
        return e.what();
    }
    return "accepted";
}

class AuthenticatorTest : public ::testing::Test {
protected:
    dvk::testsupport::TempStore temp;
    PasswordHasher hasher{PasswordCost::Minimum};
    std::shared_ptr<dvk::testsupport::FixedClock> clock = std::make_shared<dvk::testsupport::FixedClock>();
    Authenticator auth{temp.store(), hasher, clock, 16};
};

TEST_F(AuthenticatorTest, KnownUserWithRightPasswordGetsCompany)
{
    store::User user = auth.authenticate("demo", kDemoPassword);
    EXPECT_EQ(user.name, "demo");
    EXPECT_EQ(user.companyId, 1);
    EXPECT_EQ(auth.authenticate("demo2", kDemoPassword).companyId, 2);
}

TEST_F(AuthenticatorTest, UnknownUserAndWrongPasswordLookAlike)
{
    struct Row {
        const char* name;
        const char* user;
        const char* password;
    } rows[] = {
        {"wrong password", "demo", "wrong"},
        {"unknown user", "nobody", kDemoPassword},
        {"empty user", "", ""},
        {"user names are exact", "DEMO", kDemoPassword},
        {"password with the right prefix", "demo", "demo-secretX"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal(auth, row.user, row.password), kInvalidLogin);
    }
}

TEST_F(AuthenticatorTest, RepeatedFailuresLockTheNameEvenForTheRightPassword)
{
    for (int i = 0; i < 5; ++i) EXPECT_EQ(refusal(auth, "demo", "guess"), kInvalidLogin);
    EXPECT_THAT(refusal(auth, "demo", kDemoPassword), ::testing::HasSubstr("try again in 30 seconds"));
    // Another name is not affected.
    EXPECT_EQ(refusal(auth, "demo2", kDemoPassword), "accepted");
    clock->advance(30s);
    EXPECT_EQ(refusal(auth, "demo", kDemoPassword), "accepted");
}

TEST_F(AuthenticatorTest, UnknownNamesAreThrottledToo)
{
    for (int i = 0; i < 5; ++i) refusal(auth, "ghost", "guess");
    EXPECT_THAT(refusal(auth, "ghost", "guess"), ::testing::HasSubstr("Too many failed logins"));
}

TEST_F(AuthenticatorTest, ChangedPasswordIsNotServedFromTheCache)
{
    ASSERT_EQ(refusal(auth, "demo", kDemoPassword), "accepted");
    ASSERT_TRUE(temp.store().setPasswordHash("demo", hasher.hash("new-secret")));
    EXPECT_EQ(refusal(auth, "demo", kDemoPassword), kInvalidLogin);
    EXPECT_EQ(refusal(auth, "demo", "new-secret"), "accepted");
}

TEST(LoginThrottle, DelayGrowsWithEachLockoutAndSuccessForgets)
{
    LoginThrottle throttle;
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    auto lockOut = [&] {
        for (int i = 0; i < 5; ++i) throttle.failed("demo", now);
    };
    lockOut();
    EXPECT_EQ(throttle.waitFor("demo", now), 30s);
    now += 30s;
    EXPECT_EQ(throttle.waitFor("demo", now), 0s);
    lockOut();
    EXPECT_EQ(throttle.waitFor("demo", now), 60s);
    now += 60s;
    throttle.succeeded("demo");
    lockOut();
    EXPECT_EQ(throttle.waitFor("demo", now), 30s);
}

TEST(LoginThrottle, FailuresOutsideTheWindowDoNotAddUp)
{
    LoginThrottle throttle;
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    for (int i = 0; i < 10; ++i) {
        throttle.failed("demo", now);
        now += 20s;  // at most three failures inside any minute
    }
    EXPECT_EQ(throttle.waitFor("demo", now), 0s);
}

TEST(LoginThrottle, DelayIsCapped)
{
    ThrottlePolicy policy;
    policy.maxDelay = 100s;
    LoginThrottle throttle(policy);
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 5; ++i) throttle.failed("demo", now);
        EXPECT_LE(throttle.waitFor("demo", now), 100s);
        now += throttle.waitFor("demo", now);
    }
}

TEST(LoginThrottle, StaysBoundedWhenManyNamesFail)
{
    ThrottlePolicy policy;
    policy.maxTracked = 3;
    policy.firstDelay = policy.maxDelay = 1h;
    LoginThrottle throttle(policy);
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    for (int i = 0; i < 5; ++i) throttle.failed("target", now);
    // Old one-off failures make way for new names; the locked name keeps its lock.
    for (int n = 0; n < 20; ++n) {
        now += 61s;
        throttle.failed("spray" + std::to_string(n), now);
    }
    EXPECT_GT(throttle.waitFor("target", now), 0s);
}

TEST(AuthCache, RemembersOnlyTheExactTriple)
{
    AuthCache cache(8, std::chrono::seconds(600));
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    cache.remember("demo", "secret", "$hash1", now);
    struct Row {
        const char* name;
        const char* user;
        const char* password;
        const char* hash;
        bool expected;
    } rows[] = {
        {"same", "demo", "secret", "$hash1", true},
        {"other password", "demo", "secret2", "$hash1", false},
        {"other user", "demo2", "secret", "$hash1", false},
        {"stored hash changed", "demo", "secret", "$hash2", false},
        {"parts shifted across the boundary", "demos", "ecret", "$hash1", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cache.contains(row.user, row.password, row.hash, now), row.expected);
    }
}

TEST(AuthCache, ExpiresAndEvictsTheLeastRecentlyUsed)
{
    AuthCache cache(2, std::chrono::seconds(600));
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    cache.remember("a", "p", "h", now);
    cache.remember("b", "p", "h", now);
    EXPECT_TRUE(cache.contains("a", "p", "h", now));  // a is now the most recent
    cache.remember("c", "p", "h", now);
    EXPECT_FALSE(cache.contains("b", "p", "h", now));
    EXPECT_TRUE(cache.contains("a", "p", "h", now));
    EXPECT_TRUE(cache.contains("c", "p", "h", now));
    EXPECT_FALSE(cache.contains("a", "p", "h", now + std::chrono::seconds(600)));
}

}  // namespace
}  // namespace velquora::engine
