// Logins: one answer for unknown users and wrong passwords, the cache of successes, the
// throttle on failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempStore.h"
#include "server/engine/AuthCache.h"
#include "server/engine/Authenticator.h"
#include "server/engine/LoginThrottle.h"
#include "server/engine/ReplyError.h"
#include "server/engine/UserName.h"

#include <atomic>
#include <future>
#include <map>
#include <vector>

namespace velquora::engine {
namespace {

using dvk::testsupport::kDemoPassword;
using namespace std::chrono_literals;

std::string refusal(Authenticator& auth, std::string_view user, std::string_view password,
                    std::string_view address = {})
{
    try {
        auth.authenticate(user, password, address);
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

// Guesses sent at once, slow hashes: the throttle counts each guess when it starts, so only
// the allowance is ever hashed and the right password, sent with them, is refused too.
TEST_F(AuthenticatorTest, ParallelGuessesBeyondTheAllowanceAreRefusedUnhashed)
{
    const PasswordHasher slow(PasswordCost::Interactive);
    ASSERT_TRUE(temp.store().setPasswordHash("demo", slow.hash("right")));
    Authenticator slowAuth{temp.store(), slow, clock, 16};
    constexpr int kGuesses = 30;
    std::vector<std::future<std::string>> guesses;
    std::atomic<bool> go{false};
    for (int i = 0; i < kGuesses; ++i)
        guesses.push_back(std::async(std::launch::async, [&, i] {
            while (!go) std::this_thread::yield();
            return refusal(slowAuth, "demo", i + 1 == kGuesses ? "right" : "wrong" + std::to_string(i));
        }));
    go = true;
    std::map<std::string, int> replies;
    for (auto& guess : guesses) {
        std::string reply = guess.get();
        replies[reply.starts_with("Too many") ? "throttled" : reply] += 1;
    }
    EXPECT_LE(replies[kInvalidLogin] + replies["accepted"], 5) << "hashed beyond the allowance";
    EXPECT_EQ(replies[kInvalidLogin] + replies["accepted"] + replies["throttled"], kGuesses);
    // The right guess may be among the first five to start; a success clears the failures,
    // so the name is locked only when all five hashed guesses were wrong.
    if (replies["accepted"] == 0) {
        EXPECT_EQ(refusal(slowAuth, "demo", "right").substr(0, 8), "Too many") << "the name is locked now";
    }
}

// The same right login sent at once (a client starting many connections): one hash, and
// every one of them is let in, none taken for a guess.
TEST_F(AuthenticatorTest, IdenticalLoginsAtOnceShareOneCheck)
{
    std::vector<std::future<std::string>> logins;
    for (int i = 0; i < 16; ++i)
        logins.push_back(
            std::async(std::launch::async, [&] { return refusal(auth, "demo", kDemoPassword); }));
    for (auto& login : logins) EXPECT_EQ(login.get(), "accepted");
}

// A flood of bad logins from many names: the checks it may start are bounded (the rest are
// refused at once as busy), and a user whose login is cached is served throughout.
TEST_F(AuthenticatorTest, ABadLoginFloodIsBoundedAndCachedUsersAreServed)
{
    const PasswordHasher slow(PasswordCost::Interactive);
    ASSERT_TRUE(temp.store().setPasswordHash("demo", slow.hash("right")));
    HashQueueLimits queue;
    queue.running = 1;
    queue.waiting = 2;
    queue.perAddress = 2;
    Authenticator slowAuth{temp.store(), slow, clock, 16, {}, queue};
    ASSERT_EQ(refusal(slowAuth, "demo", "right"), "accepted");

    std::atomic<bool> flooding{true};
    std::atomic<int> busy{0}, checked{0};
    std::vector<std::future<void>> flood;
    for (int t = 0; t < 12; ++t)
        flood.push_back(std::async(std::launch::async, [&, t] {
            for (int n = 0; flooding; ++n) {
                const std::string reply =
                    refusal(slowAuth, "ghost" + std::to_string(t) + "-" + std::to_string(n), "guess",
                            "10.0.0." + std::to_string(t % 3));
                (reply == kLoginsBusy ? busy : checked) += 1;
                std::this_thread::sleep_for(1ms);
            }
        }));
    for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(refusal(slowAuth, "demo", "right", "10.0.0.9"), "accepted");
        // Generous: a cached login does no hashing, so it never waits for one to finish.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        std::this_thread::sleep_for(20ms);
    }
    flooding = false;
    for (auto& f : flood) f.get();
    EXPECT_GT(busy.load(), 0) << "nothing was refused as busy";
    EXPECT_GT(checked.load(), 0);
}

// Names no user can have are refused before any hash: with no room to hash at all, they
// still get the plain refusal rather than "busy".
TEST_F(AuthenticatorTest, ImpossibleNamesAreRefusedBeforeHashing)
{
    HashQueueLimits none;
    none.perAddress = 0;
    Authenticator noRoom{temp.store(), hasher, clock, 16, {}, none};
    struct Row {
        const char* name;
        std::string user;
        const char* expected;
    } rows[] = {
        {"longer than the column", std::string(66, 'x'), kInvalidLogin},
        {"a megabyte of controls", std::string(1 << 20, '\x01'), kInvalidLogin},
        {"a newline", "de\nmo", kInvalidLogin},
        {"not UTF-8", "\xff\xfe", kInvalidLogin},
        {"a possible name needs a hash", std::string(65, 'x'), kLoginsBusy},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal(noRoom, row.user, "guess", "10.0.0.1"), row.expected);
    }
}

// The stand-in for unknown names is ready from the start without a hash of its own, yet in
// the full form and cost of a real hash, so checking a password against it costs a real
// check (a malformed text would be refused at once) and no password matches it.
TEST_F(AuthenticatorTest, TheStandInHashIsReadyFromTheStart)
{
    // "$argon2id$v=19$m=...,t=...,p=1$SALT$DIGEST": the cost and the part lengths.
    auto parts = [](const std::string& hash) {
        std::vector<std::string> out;
        for (size_t from = 0, at = 0; at != std::string::npos; from = at + 1) {
            at = hash.find('$', from);
            out.push_back(hash.substr(from, at == std::string::npos ? at : at - from));
        }
        return out;
    };
    const std::vector<std::string> real = parts(hasher.hash("x"));
    const std::string& standIn = auth.standInHash();
    const std::vector<std::string> shown = parts(standIn);
    ASSERT_EQ(shown.size(), real.size()) << standIn;
    for (size_t i = 0; i + 2 < real.size(); ++i) EXPECT_EQ(shown[i], real[i]) << "same algorithm and cost";
    EXPECT_EQ(shown[shown.size() - 2].size(), real[real.size() - 2].size()) << "salt";
    EXPECT_EQ(shown.back().size(), real.back().size()) << "digest";
    EXPECT_NE(hasher.unmatchableHash(), standIn) << "random, not a constant";
    for (const char* password : {"", "x", "velquora stand-in", kDemoPassword})
        EXPECT_FALSE(hasher.verify(standIn, password)) << password;
}

TEST(UserName, LoggedNamesAreCutAndEscaped)
{
    struct Row {
        const char* name;
        std::string user;
        std::string logged;
    } rows[] = {
        {"plain", "demo", "demo"},
        {"Greek stays", "Ελένη", "Ελένη"},
        {"controls escaped", "a\nb\x7f", "a\\x0Ab\\x7F"},
        {"not UTF-8 escaped", "\xff", "\\xFF"},
        {"cut at 64 characters", std::string(100, 'x'), std::string(64, 'x') + "..."},
        {"a megabyte of controls", std::string(1 << 20, '\x01'),
         [] {
             std::string s;
             for (int i = 0; i < 64; ++i) s += "\\x01";
             return s + "...";
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(loggedUserName(row.user), row.logged);
    }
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
