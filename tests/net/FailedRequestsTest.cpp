// Requests that fail before anyone is known, counted per address: a burst is let through,
// then the address waits its turn; other addresses are never held up by it.
#include <gtest/gtest.h>

#include "server/http/FailedRequests.h"

namespace {

using velquora::http::FailedRequests;
using namespace std::chrono_literals;

TEST(FailedRequests, AnAddressThatKeepsFailingWaitsAndOthersDoNot)
{
    // The clock is never read here: each instant is passed in, so the rows can jump ahead by exact
    // amounts and the test does not sleep.
    const auto start = FailedRequests::Clock::time_point{} + 1h;
    struct Row {
        const char* name;
        int failures;  // at `start`, from "a"
        std::chrono::milliseconds later;
        bool aWaits;
    };
    const Row rows[] = {
        {"within the burst", 3, 0ms, false},
        {"the burst used up", 4, 0ms, true},
        {"far over the burst", 40, 0ms, true},
        {"a second later, one more is let through", 4, 1000ms, false},
        {"half a second is not enough for a whole one", 4, 400ms, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Four failures use up the burst of 4, while three leave one over. The later rows fit a
        // refill of 2 per second: 400 ms gives back 0.8, short of a whole one, and 1000 ms gives
        // back 2.
        FailedRequests failed(2, 4);
        for (int i = 0; i < row.failures; ++i) failed.failed("a", start);
        const auto wait = failed.waitFor("a", start + row.later);
        EXPECT_EQ(wait.has_value(), row.aWaits);
        if (wait) {
            EXPECT_GE(wait->count(), 1);
        }
        EXPECT_FALSE(failed.waitFor("b", start + row.later)) << "another address";
    }
}

TEST(FailedRequests, AFloodOfAddressesIsForgottenNotKept)
{
    const auto start = FailedRequests::Clock::time_point{} + 1h;
    FailedRequests failed(1, 1, 8);
    failed.failed("kept", start);
    // The flood arrives 2 s after the one failure of "kept", whose burst of 1 is whole again by
    // then, so dropping its record loses nothing. The last address of the flood has only just
    // failed and must still be made to wait.
    for (int i = 0; i < 100; ++i) failed.failed("flood-" + std::to_string(i), start + 2s);
    EXPECT_FALSE(failed.waitFor("kept", start + 2s)) << "refilled long ago, so forgotten";
    EXPECT_TRUE(failed.waitFor("flood-99", start + 2s));
}

TEST(FailedRequests, ZeroMeansNoLimit)
{
    FailedRequests failed(0, 1);
    const auto now = FailedRequests::Clock::now();
    for (int i = 0; i < 10; ++i) failed.failed("a", now);
    EXPECT_FALSE(failed.waitFor("a", now));
}

}  // namespace
