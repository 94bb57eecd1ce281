// The wait between connects to an unreachable PostgreSQL: fails at once with the reason
// while it lasts, doubles to its bound, and ends at the first success.
#include <gtest/gtest.h>

#include "server/store/postgres/ReconnectBackoff.h"

namespace {

using namespace std::chrono_literals;
using velquora::store::StoreError;
using velquora::store::postgres::ReconnectBackoff;

TEST(ReconnectBackoff, WaitsDoubleUpToTheBoundAndASuccessEndsThem)
{
    ReconnectBackoff::Clock::time_point now{};
    ReconnectBackoff backoff({100ms, 300ms}, [&] { return now; });
    EXPECT_NO_THROW(backoff.check()) << "nothing failed yet";

    // Each failure right after the previous wait ended: 100, 200, then 300 (the bound), 300.
    for (const auto wait : {100ms, 200ms, 300ms, 300ms}) {
        SCOPED_TRACE(wait.count());
        backoff.failed("Cannot connect to PostgreSQL: connection refused");
        now += wait - 1ms;
        try {
            backoff.check();
            ADD_FAILURE() << "a call inside the wait tried to connect";
        } catch (const StoreError& error) {
            EXPECT_NE(std::string(error.what()).find("connection refused"), std::string::npos)
                << error.what();
        }
        now += 1ms;
        EXPECT_NO_THROW(backoff.check()) << "the wait is over";
    }

    backoff.succeeded();
    backoff.failed("refused again");
    now += 100ms;
    EXPECT_NO_THROW(backoff.check()) << "after a success the wait starts small again";
}

}  // namespace
