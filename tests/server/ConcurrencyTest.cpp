// Many callers at once: every document gets its own number, queries keep working.
#include <gmock/gmock.h>

#include <set>
#include <thread>

#include <pugixml.hpp>

#include "support/CommandFixture.h"

namespace velquora::engine::testing {
namespace {

using dvk::testsupport::kDemoPassword;

// Four threads insert ten documents each through two engines, running a query after each insert,
// and the replies are examined once all threads have joined. The forty numbers must be exactly 1
// to 40, without duplicate or gap.
TEST_F(CommandTest, NumbersStayUniqueAcrossThreadsAndEngines)
{
    // Two engines on one file stand for two server processes.
    auto other = temp.openEngine(dvk::testsupport::testEngineOptions());
    Engine* engines[] = {&engine(), other.get()};
    constexpr int kThreads = 4, kEach = 10;
    // Sized before the threads start and not resized later; each thread appends to its own inner
    // vector, so no lock is needed.
    std::vector<std::vector<std::string>> replies(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even threads use the first engine and odd ones the second, two on each.
            Engine& e = *engines[t % 2];
            for (int i = 0; i < kEach; ++i) {
                replies[static_cast<std::size_t>(t)].push_back(
                    e.execute(insertCommand("demo", kDemoPassword, InsertFields{})));
                e.query("SELECT COUNT(*) FROM FINTRADE", Credentials{"demo", kDemoPassword});
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<int> numbers;
    for (const auto& list : replies) {
        for (const auto& reply : list) {
            pugi::xml_document doc;
            ASSERT_TRUE(doc.load_string(reply.c_str())) << reply;
            numbers.insert(doc.first_element_by_path("/VLQREPLY/FINTRADE").attribute("DSRNUMBER").as_int());
        }
    }
    // Forty distinct whole numbers with lowest 1 and highest 40 leave no room for a gap.
    EXPECT_EQ(numbers.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), kThreads * kEach);
    EXPECT_EQ(temp.count("SELECT NEXTNUMBER FROM DOCSERIES WHERE CODEID = 1"), kThreads * kEach + 1);
}

}  // namespace
}  // namespace velquora::engine::testing
