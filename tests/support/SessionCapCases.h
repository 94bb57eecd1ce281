#pragma once
// The cap on one user's sessions, asked of any store: both stores run the same statements,
// and each test binary passes its own store.
#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace dvk::testsupport {

// A session's digest and end for the test: n orders them, as sessions begun one after
// another would be ordered.
inline velquora::store::Session cappedSession(const std::string& user, int n, int hour = 10)
{
    const std::string minute = (n < 10 ? "0" : "") + std::to_string(n);
    return {user + "-session-" + std::to_string(n), user, "binding",
            "2099-01-01T" + std::to_string(hour) + ":" + minute + ":00Z"};
}

// Each row on users of its own, so one store serves the table.
inline void expectSessionCapRows(velquora::store::Store& store)
{
    constexpr const char* kNow = "2098-12-31T00:00:00Z";
    struct Row {
        const char* name;
        std::size_t cap;
        int begun;                     // sessions 1..begun, oldest first
        std::vector<int> kept;         // those left
        bool lateEndingFirst = false;  // session 1 ends after the others (a longer session-hours then)
    } rows[] = {
        {"under the cap nothing ends", 3, 2, {1, 2}},
        {"at the cap the oldest ends first", 3, 5, {3, 4, 5}},
        {"a cap of one keeps only the newest", 1, 3, {3}},
        {"the new session stays though an older one ends later", 2, 3, {1, 3}, true},
        {"the new one ends the oldest, not the one ending latest", 1, 2, {2}, true},
    };
    int table = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string user = "cap" + std::to_string(++table);
        const std::string neighbour = user + "-other";
        for (int n = 1; n <= 2; ++n) store.addSession(cappedSession(neighbour, n), kNow, 16);
        for (int n = 1; n <= row.begun; ++n)
            store.addSession(cappedSession(user, n, n == 1 && row.lateEndingFirst ? 20 : 10), kNow, row.cap);
        std::vector<int> kept;
        for (int n = 1; n <= row.begun; ++n)
            if (store.findSession(cappedSession(user, n).digest)) kept.push_back(n);
        EXPECT_EQ(kept, row.kept);
        for (int n = 1; n <= 2; ++n)
            EXPECT_TRUE(store.findSession(cappedSession(neighbour, n).digest))
                << "another user's session ended";
    }
}

inline velquora::store::Session begunAtOnce(const std::string& user, int thread, int n)
{
    velquora::store::Session session = cappedSession(user, n);
    session.digest += "-" + std::to_string(thread);
    return session;
}

// Sessions of one user begun at once through two stores (two processes' pools), a round at
// a time from a start line: no round leaves more than the cap. The user must exist, as its
// row is what they queue on.
inline void expectSessionsBegunAtOnceStayCapped(velquora::store::Store& first, velquora::store::Store& second,
                                                const std::string& user)
{
    constexpr std::size_t kCap = 2;
    constexpr int kThreads = 6, kRounds = 15;
    std::barrier start(kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::future<void>> work;
        for (int t = 0; t < kThreads; ++t)
            work.push_back(std::async(std::launch::async, [&, t] {
                start.arrive_and_wait();
                (t % 2 == 0 ? first : second)
                    .addSession(begunAtOnce(user, t, round), "2098-12-31T00:00:00Z", kCap);
            }));
        for (auto& w : work) w.get();
        std::size_t left = 0;
        for (int r = 0; r <= round; ++r)
            for (int t = 0; t < kThreads; ++t)
                if (first.findSession(begunAtOnce(user, t, r).digest)) ++left;
        ASSERT_EQ(left, kCap) << "after round " << round;
    }
}

}  // namespace dvk::testsupport
