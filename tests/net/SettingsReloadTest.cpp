// vlqserver serve and SIGHUP: the settings file is read again; what can change while serving
// changes at once, the rest waits for a restart, and a file with a mistake changes nothing.
// check-config reads the same file the same way, as its own program with its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::ServerProcess;
using ::testing::HasSubstr;
using ::testing::Not;

class SettingsReload : public ::testing::Test {
protected:
    dvk::testsupport::TempDir dir;
    std::string database = dir.file("velquora.db");
    std::string settings = dir.file("vlqserver.conf");

    void SetUp() override { dvk::testsupport::createDemoDatabase(database); }
    void write(const std::string& text) { std::ofstream(settings, std::ios::trunc) << text; }

    // The log's lines from the given offset on.
    static std::string since(const ServerProcess& server, std::size_t offset)
    {
        return server.log().substr(offset);
    }
};

TEST_F(SettingsReload, CheckConfigNamesEveryMistakeAndExitsTwo)
{
    write("database = " + database + "\nlog-level = loud\nthreads = 2\nlisten = nowhere:x\n");
    std::string output;
    EXPECT_EQ(dvk::testsupport::runProgram({DVK_VLQSERVER, "check-config", "--config", settings}, &output),
              2);
    EXPECT_THAT(output, HasSubstr(settings + ":2: log-level takes"));
    EXPECT_THAT(output, HasSubstr(settings + ":4: listen takes"));

    EXPECT_EQ(dvk::testsupport::runProgram({DVK_VLQSERVER, "serve", "--config", settings}, &output), 2)
        << "serve refuses the same file with the same status";
    EXPECT_THAT(output, HasSubstr(settings + ":4: listen takes"));

    write("database = " + database + "\n");
    EXPECT_EQ(dvk::testsupport::runProgram({DVK_VLQSERVER, "check-config", "--config", settings}, &output), 0)
        << output;
}

TEST_F(SettingsReload, SighupAppliesWhatItCanAndSaysWhatWaitsForARestart)
{
    write("log-format = text\nmetrics = off\n");
    ServerProcess server(DVK_VLQSERVER, database, {"--config", settings});
    dvk::testsupport::HttpTestClient client(server.port(), false, std::chrono::seconds(5));
    ASSERT_EQ(client.get("/metrics")->status, 404);
    const dvk::testsupport::HttpHeaders demo{
        {"Authorization", "Basic ZGVtbzpkZW1vLXNlY3JldA=="}};  // demo-secret
    ASSERT_EQ(client.post("/v1/query", "SELECT CODE FROM CUSTOMER", demo)->status, 200);

    // A mistake: nothing changes, and every mistake is in the log.
    write("log-format = json\nmetrics = on\nthreads = many\nlog-level = loud\n");
    std::size_t mark = server.log().size();
    server.signal(SIGHUP);
    ASSERT_TRUE(server.waitForLog("nothing changed")) << server.log();
    EXPECT_THAT(since(server, mark), HasSubstr(":3: threads takes"));
    EXPECT_THAT(since(server, mark), HasSubstr(":4: log-level takes"));
    EXPECT_EQ(client.get("/metrics")->status, 404);

    write("log-format = json\nmetrics = on\nthreads = 3\nbody-limit = 64\nquery-row-limit = 1\n");
    mark = server.log().size();
    server.signal(SIGHUP);
    ASSERT_TRUE(server.waitForLog("changed body-limit, log-format, metrics, query-row-limit"))
        << server.log();
    const std::string after = since(server, mark);
    EXPECT_THAT(after, HasSubstr("threads changed; takes effect after a restart"));
    // Request lines of before may still arrive in between; from the reload's first line on,
    // every line is JSON.
    const auto reloadLine = after.rfind('\n', after.find("threads changed"));
    std::istringstream lines(after.substr(reloadLine == std::string::npos ? 0 : reloadLine + 1));
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.substr(0, 1), "{") << "not JSON: " << line;
    EXPECT_EQ(client.get("/metrics")->status, 200);
    dvk::testsupport::HttpTestClient fresh(server.port(), false, std::chrono::seconds(5));
    EXPECT_EQ(fresh.post("/v1/execute", std::string(200, 'x'))->status, 413)
        << "a connection begun after the reload has the new body limit";
    EXPECT_NE(client.post("/v1/query", "SELECT CODE FROM CUSTOMER", demo)->status, 200)
        << "a query after the reload has the new row limit";
    EXPECT_EQ(server.terminate(), 0);
}

}  // namespace
