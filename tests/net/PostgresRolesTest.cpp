// The least privilege on PostgreSQL: the database's owner is a login role without superuser
// (here with CREATEROLE, as the documentation once said was enough). Without a superuser's
// prepare, init refuses and keeps nothing, so it may be run again; after prepare, init
// makes the whole database and serve, as that owner, is ready.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "PostgresCluster.h"
#include "ServerProcess.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(PostgresRoles, AnOwnerWithoutSuperuserInitsAfterPrepareAndServes)
{
    dvk::testsupport::PostgresCluster cluster;
    cluster.psql("postgres", "CREATE ROLE velquora LOGIN CREATEROLE");
    cluster.psql("postgres", "CREATE DATABASE shop OWNER velquora ENCODING 'UTF8' TEMPLATE template0");
    const std::string owner = "postgresql://velquora@127.0.0.1:" + std::to_string(cluster.port()) + "/shop";
    auto init = [&](std::string* output) {
        return dvk::testsupport::runProgram({DVK_VLQSERVER, "init", "--demo", "--database", owner}, output,
                                            {{"VLQ_DEMO_PASSWORD", "demo-secret"}});
    };

    for (const char* attempt : {"first", "again"}) {
        SCOPED_TRACE(attempt);
        std::string output;
        EXPECT_NE(init(&output), 0) << output;
        EXPECT_THAT(output, HasSubstr("nothing was created"));
        EXPECT_THAT(output, HasSubstr("vlqserver prepare --owner"));
        EXPECT_THAT(output, Not(HasSubstr("Created")));
        EXPECT_THAT(output, Not(HasSubstr("already has its tables"))) << "a half-made database was kept";
        EXPECT_EQ(cluster.psql("shop", "SELECT to_regclass('public.company') IS NULL"), "t\n");
    }

    std::string output;
    ASSERT_EQ(
        dvk::testsupport::runProgram(
            {DVK_VLQSERVER, "prepare", "--database", cluster.url("shop"), "--owner", "velquora"}, &output),
        0)
        << output;
    output.clear();
    ASSERT_EQ(init(&output), 0) << output;
    EXPECT_THAT(output, HasSubstr("Created"));
    EXPECT_EQ(cluster.psql("shop", "SELECT tableowner FROM pg_tables WHERE tablename = 'company'"),
              "velquora\n");

    dvk::testsupport::ServerProcess server(DVK_VLQSERVER, owner);
    dvk::testsupport::HttpTestClient client(server.port(), false, std::chrono::seconds(10));
    const auto ready = client.get("/v1/ready");
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->status, 200) << ready->body << server.log();
    EXPECT_EQ(server.terminate(), 0);

    output.clear();
    EXPECT_NE(dvk::testsupport::runProgram(
                  {DVK_VLQSERVER, "prepare", "--database", owner, "--owner", "velquora"}, &output),
              0)
        << "prepare as the owner itself";
    EXPECT_THAT(output, HasSubstr("needs a superuser"));
}

}  // namespace
