// What /v1/ready and vlqserver_database_up read: a look at the store once a second, a note
// in the log once when it is lost and once when it is back, and a hold after a failed write.
#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "TempStore.h"
#include "server/store/sqlite/Sqlite.h"
#include "server/vlqserver/StoreWatch.h"

namespace velquora::vlqserver {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Follows a StoreWatch while a table of its database is renamed away and back, and reads what it
// logged from a pipe. The watch looks every 20 ms on its own, so the test waits for each change
// with a deadline. The log is read last, once the watch is gone and the write end is closed, since
// reading goes on until the end of the stream.
std::string drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Asks once more after the deadline, so a condition that came true during the last sleep still
// counts.
template <class Condition>
bool within(std::chrono::milliseconds time, Condition condition)
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (!condition() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(StoreWatch, LostAndBackAreLoggedOnceAndAFailedWriteHoldsReadinessOff)
{
    dvk::testsupport::TempStore temp;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string logged;
    {
        const http::ServerLog log(http::LogLevel::Info, http::LogFormat::Text, ends[1]);
        StoreWatch watch(temp.sharedStore(), log, 20ms);
        EXPECT_TRUE(watch.up());
        EXPECT_EQ(watch.problem(), "");

        store::sqlite::Connection file(temp.path(), SQLITE_OPEN_READWRITE);
        file.exec("ALTER TABLE COMPANY RENAME TO COMPANY_AWAY");
        ASSERT_TRUE(within(2s, [&] { return !watch.up(); }));
        EXPECT_EQ(watch.problem(), "the database has no Velquora tables");
        // At 20 ms a look, this leaves time for about five.
        std::this_thread::sleep_for(100ms);  // several looks, one line
        file.exec("ALTER TABLE COMPANY_AWAY RENAME TO COMPANY");
        ASSERT_TRUE(within(2s, [&] { return watch.up(); }));
        EXPECT_EQ(watch.problem(), "");

        watch.writeFailed();
        watch.writeFailed();
        EXPECT_TRUE(watch.up()) << "the database answers; it cannot write";
        EXPECT_EQ(watch.problem(), "the database cannot write");
    }
    ::close(ends[1]);
    logged = drain(ends[0]);
    ::close(ends[0]);
    // One line for the loss, one for the return, and one for the two failed writes together.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3) << logged;
    EXPECT_THAT(logged, HasSubstr("error database lost: the database has no Velquora tables"));
    EXPECT_THAT(logged, HasSubstr("info database back after "));
    EXPECT_THAT(logged, HasSubstr("error a command could not write"));
}

}  // namespace
}  // namespace velquora::vlqserver
