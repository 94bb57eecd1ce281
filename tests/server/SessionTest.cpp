// Kept logins: a session key admits its own user in place of the password until it ends,
// and everything that should end it does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SessionCapCases.h"
#include "TempStore.h"
#include "channel/Commands.h"
#include "server/engine/Authenticator.h"
#include "server/engine/PasswordHasher.h"
#include "server/engine/SessionKeys.h"
#include "server/store/sqlite/SqliteMasterData.h"
#include "server/store/sqlite/SqliteStore.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace velquora::engine {
namespace {

using dvk::testsupport::kDemoPassword;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Returns the raw text between the quotes of the first attribute of that name, with no entities
// decoded. A reply without the attribute gives an empty string, so callers that need a key must
// check for that.
std::string attribute(const std::string& reply, const std::string& name)
{
    // The leading space makes the name match whole: looking for USER does not stop at an attribute
    // such as ENDUSER.
    const std::string start = " " + name + "=\"";
    const auto at = reply.find(start);
    if (at == std::string::npos) return {};
    const auto from = at + start.size();
    // With no closing quote, find gives npos; the length is then huge and substr cuts it off at
    // the end of the reply.
    return reply.substr(from, reply.find('"', from) - from);
}

// GoogleTest builds a new fixture object for each TEST_F, so sessions, failed logins and clock
// changes do not carry over from one test to another.
class SessionTest : public ::testing::Test {
protected:
    dvk::testsupport::TempStore temp;

    std::string begin(std::string_view user = "demo", std::string_view password = kDemoPassword)
    {
        const std::string reply = temp.engine().execute(dvk::channel::buildSessionCommand(user, password));
        // This has to be EXPECT, not ASSERT: a fatal assertion returns void, and this function
        // returns the key. After a refusal the test is marked failed but runs on.
        EXPECT_THAT(reply, StartsWith("<")) << reply;
        return attribute(reply, "KEY");
    }
    // The password may be the real one or a session key. The whole reply comes back, so a caller
    // can check either an admission or the text of a refusal.
    std::string genParams(std::string_view user, std::string_view password)
    {
        return temp.engine().execute(dvk::channel::buildGenParamsCommand(user, password));
    }
};

TEST_F(SessionTest, AKeyAdmitsItsUserToCommandsAndQueries)
{
    const std::string reply = temp.engine().execute(dvk::channel::buildSessionCommand("demo", kDemoPassword));
    EXPECT_EQ(attribute(reply, "CURRENTCOMPANYID"), "1");
    EXPECT_EQ(attribute(reply, "USER"), "demo");
    // The fixed clock's noon on 15 March 2024, local time, plus the default twelve hours.
    EXPECT_EQ(attribute(reply, "EXPIRES"), utcText(temp.clock().now() + 12h));
    const std::string key = attribute(reply, "KEY");
    EXPECT_TRUE(looksLikeSessionKey(key)) << key;
    // This begins a second session for the same user, so the checks below also show that the first
    // key outlives a later login.
    EXPECT_NE(key, begin()) << "every session has a key of its own";

    EXPECT_EQ(attribute(genParams("demo", key), "CURRENTCOMPANYID"), "1");
    EXPECT_THAT(temp.engine().query("SELECT CODE FROM CUSTOMER", {"demo", key}), StartsWith("<?xml"));
}

// Each row begins a session in a store of its own, does one thing to it, and expects the key to be
// refused by both commands and queries. The expiry row moves the clock exactly twelve hours, the
// default life, so a key is already dead at the very moment of its end.
TEST(Sessions, WhatEndsAKeyOrNeverLetItIn)
{
    const PasswordHasher hasher(PasswordCost::Minimum);
    struct Row {
        const char* name;
        std::function<void(dvk::testsupport::TempStore&, const std::string& key)> then;
        const char* user = "demo";
    } rows[] = {
        {"another user's name", [](auto&, const std::string&) {}, "demo2"},
        {"its end has come",
         [](dvk::testsupport::TempStore& db, const std::string&) { db.clock().advance(12h); }},
        {"a new password",
         [&](dvk::testsupport::TempStore& db, const std::string&) {
             db.store().setPasswordHash("demo", hasher.hash("changed"));
         }},
        {"the same password set anew",
         [&](dvk::testsupport::TempStore& db, const std::string&) {
             // The password still matches afterwards, so the key must end because a hash was set,
             // not because the password differs.
             db.store().setPasswordHash("demo", hasher.hash(kDemoPassword));
         }},
        {"the user disabled, then enabled",
         [](dvk::testsupport::TempStore& db, const std::string&) {
             // The change goes through a separate handle on the same file, and the user ends up
             // enabled. Only a lasting effect of the disabling can make the key fail.
             auto master = store::sqlite::openSqliteMasterData(db.path());
             master->setUserDisabled("demo", true);
             master->setUserDisabled("demo", false);
         }},
        {"the user removed, then added again with the same password",
         [&](dvk::testsupport::TempStore& db, const std::string&) {
             // The user added next has the same name, company and password, so a session left
             // behind by the removal would admit its key again.
             store::sqlite::openSqliteMasterData(db.path())->removeUser("demo");
             db.store().addUser({"demo", 1, hasher.hash(kDemoPassword), false});
         }},
        {"ended by VQ_ENDSESSION",
         [](dvk::testsupport::TempStore& db, const std::string& key) {
             EXPECT_THAT(db.engine().execute(dvk::channel::buildEndSessionCommand("demo", key)),
                         StartsWith("<?xml"));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dvk::testsupport::TempStore fresh;
        const std::string key = attribute(
            fresh.engine().execute(dvk::channel::buildSessionCommand("demo", kDemoPassword)), "KEY");
        // An empty key would be refused whatever the row did, and the row would pass without
        // testing anything.
        ASSERT_FALSE(key.empty());
        row.then(fresh, key);
        EXPECT_EQ(fresh.engine().execute(dvk::channel::buildGenParamsCommand(row.user, key)), kInvalidLogin);
        EXPECT_EQ(fresh.engine().query("SELECT CODE FROM CUSTOMER", {row.user, key}), kInvalidLogin);
    }
}

// Sessions begun one after another beyond the cap: each new one ends the user's oldest, so
// a user whose client logs in without end holds a bounded number, and always the newest.
TEST(Sessions, ANewSessionEndsTheUsersOldestBeyondTheCap)
{
    dvk::testsupport::TempStore temp;
    auto clock = std::make_shared<dvk::testsupport::FixedClock>();
    auto options = dvk::testsupport::testEngineOptions(clock);
    // With a cap of 3, five sessions for demo leave keys 2, 3 and 4 and end keys 0 and 1.
    options.sessionsPerUser = 3;
    const auto engine = temp.openEngine(options);
    auto begin = [&](const char* user) {
        return attribute(engine->execute(dvk::channel::buildSessionCommand(user, kDemoPassword)), "KEY");
    };
    auto admits = [&](const char* user, const std::string& key) {
        return engine->execute(dvk::channel::buildGenParamsCommand(user, key)) != kInvalidLogin;
    };
    // Begun before all the others, this is the oldest session in the table. A cap that ignored the
    // user would end it first.
    const std::string other = begin("demo2");
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back(begin("demo"));
        clock->advance(1s);  // EXPIRES has whole seconds: each begins later
    }
    EXPECT_FALSE(admits("demo", keys[0]));
    EXPECT_FALSE(admits("demo", keys[1]));
    for (int i = 2; i < 5; ++i) EXPECT_TRUE(admits("demo", keys[static_cast<std::size_t>(i)])) << i;
    EXPECT_TRUE(admits("demo2", other)) << "another user's session is not theirs to end";
    // Three sessions of demo and one of demo2: those over the cap are deleted, not just marked as
    // ended.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM SESSIONS"), 4);
}

// The same on the store's statements: which sessions the cap ends, on users of each row's own.
TEST(Sessions, TheCapEndsTheOldestOfThatUserOnly)
{
    dvk::testsupport::TempStore temp;
    dvk::testsupport::expectSessionCapRows(temp.store());
    // A second store on the same file, so the sessions below can be begun through two handles on
    // one database.
    const auto second = velquora::store::sqlite::openSqliteStore(temp.path(), {});
    dvk::testsupport::expectSessionsBegunAtOnceStayCapped(temp.store(), *second, "demo");
}

TEST_F(SessionTest, ANewSessionTakesThePasswordItself)
{
    const std::string key = begin();
    // If a key could begin a session, one login could be stretched past its end by renewing it
    // again and again.
    EXPECT_EQ(temp.engine().execute(dvk::channel::buildSessionCommand("demo", key)), kInvalidLogin)
        << "a key cannot renew itself";
    EXPECT_THAT(temp.engine().execute(dvk::channel::buildEndSessionCommand("demo", kDemoPassword)),
                HasSubstr("whose key is given as the password"));
    EXPECT_THAT(genParams("demo", key), StartsWith("<")) << "neither refusal ended the session";
}

TEST_F(SessionTest, AKeyIsKeptOnlyAsItsDigestAndOutOfQueries)
{
    const std::string key = begin();
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM SESSIONS"), 1);
    // The count above shows a single row; this finds that same row by the key's digest.
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM SESSIONS WHERE DIGEST = '" + sessionDigest(key) + "'"), 1);
    // Reading the file's raw bytes covers every table and column in it, not just SESSIONS.
    std::ifstream file(temp.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // The prefix is left off so that a key stored without it would be found too.
    EXPECT_EQ(bytes.find(key.substr(kSessionKeyPrefix.size())), std::string::npos);
    // The key is valid here, so the refusal is about the table and not the login.
    EXPECT_THAT(temp.engine().query("SELECT * FROM SESSIONS", {"demo", key}), HasSubstr("not one of them"));
}

TEST_F(SessionTest, ExpiredSessionsAreDroppedWhenANewOneBegins)
{
    begin();
    begin("demo2");
    // Thirteen hours is past the default twelve, so both sessions have expired. The next begin, by
    // demo, must also drop the one of demo2 to leave a count of 1.
    temp.clock().advance(13h);
    begin();
    EXPECT_EQ(temp.count("SELECT COUNT(*) FROM SESSIONS"), 1);
}

// A password may have a key's form: it is checked as a password, and a stale key is an
// ordinary failed login that the throttle counts.
TEST_F(SessionTest, AKeyShapedPasswordIsStillAPassword)
{
    const std::string keyShaped = std::string(kSessionKeyPrefix) + std::string(43, 'A');
    ASSERT_TRUE(looksLikeSessionKey(keyShaped));
    const PasswordHasher hasher(PasswordCost::Minimum);
    temp.store().setPasswordHash("demo", hasher.hash(keyShaped));
    EXPECT_THAT(genParams("demo", keyShaped), StartsWith("<"));
    EXPECT_THAT(temp.engine().query("SELECT CODE FROM CUSTOMER", {"demo", keyShaped}), StartsWith("<?xml"));

    // It has a key's exact form but belongs to no session and is not the password, so each use is
    // a failed login.
    const std::string stale = std::string(kSessionKeyPrefix) + std::string(43, 'B');
    for (int i = 0; i < 5; ++i) EXPECT_EQ(genParams("demo", stale), kInvalidLogin);
    // Even the right password is refused now, which shows that the five stale keys were counted.
    EXPECT_THAT(genParams("demo", keyShaped), HasSubstr("Too many failed logins"));
}

TEST(SessionKeys, TheKeysFormIsExact)
{
    const std::string key = newSessionKey();
    EXPECT_EQ(key.size(), kSessionKeyPrefix.size() + 43);
    // The cases are empty text, the prefix alone, one character too few, one too many, another
    // prefix, and a + or = inside. The last three keep the full length, so a check of length alone
    // would let them through.
    for (const std::string& text :
         {std::string(), std::string(kSessionKeyPrefix), key.substr(0, key.size() - 1), key + "A",
          "vlqx_" + key.substr(5), key.substr(0, 10) + "+" + key.substr(11),
          key.substr(0, 10) + "=" + key.substr(11)})
        EXPECT_FALSE(looksLikeSessionKey(text)) << text;
}

}  // namespace
}  // namespace velquora::engine
