// --listen :PORT binds every interface, as server programs commonly read an empty host, and
// warns of what the network could then reach.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "LoopbackPort.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

// The local addresses of the IPv4 sockets listening on the port, as the kernel lists them
// ("00000000" is every interface, "0100007F" loopback).
std::string listeningAddresses(int port)
{
    char wanted[8];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string found;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        char local[64] = {};
        char remote[64] = {};
        unsigned state = 0;
        if (std::sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote, &state) != 3) continue;
        const std::string address(local);
        if (state == 0x0A && address.size() > 5 && address.substr(address.size() - 5) == wanted)
            found += address.substr(0, address.size() - 5) + " ";
    }
    return found;
}

TEST(ListenAddress, AnEmptyHostListensOnEveryInterface)
{
    if (!std::ifstream("/proc/net/tcp"))
        GTEST_SKIP() << "no /proc/net/tcp to read the listening sockets from";
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);
    const int port = dvk::testsupport::freeLoopbackPort();
    dvk::testsupport::ChildProcess server(
        {DVK_VLQSERVER, "serve", "--database", database, "--listen", ":" + std::to_string(port)},
        {{"VLQ_DEMO_PASSWORD", dvk::testsupport::kDemoPassword}}, dir.file("serve.log"));

    bool up = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!up && server.running() && std::chrono::steady_clock::now() < until) {
        dvk::testsupport::HttpTestClient client(port, false, std::chrono::milliseconds(500));
        const auto reply = client.get("/v1/health");
        up = reply && reply->status == 200;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(up) << "vlqserver serve --listen :PORT did not start";
    EXPECT_EQ(listeningAddresses(port), "00000000 ");
    // The demo database's users still have the well-known password: said before serving.
    std::ifstream log(dir.file("serve.log"));
    const std::string said((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("the demo user demo still has the demo password"), std::string::npos) << said;
    EXPECT_NE(said.find("the demo user demo2 still has the demo password"), std::string::npos) << said;
}

}  // namespace
