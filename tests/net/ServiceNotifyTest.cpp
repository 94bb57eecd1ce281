// vlqserver serve under a service manager of Type=notify: READY=1 once it listens (so a
// request sent on that word is answered), RELOADING=1 and READY=1 around a SIGHUP, and
// STOPPING=1 at SIGTERM, each a datagram to the socket $NOTIFY_SOCKET names.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "HttpTestClient.h"
#include "LoopbackPort.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

// A datagram socket bound to a path, as the service manager holds one.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
    }
    ~NotifySocket() { ::close(fd_); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next datagram, or "" when none came within the time.
    std::string next(std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return {};
        char buffer[512];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

private:
    std::string path_;
    int fd_ = -1;
};

TEST(ServiceNotify, ReadyOnceListeningReloadingAroundSighupStoppingAtSigterm)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);
    NotifySocket manager(dir.file("notify"));
    const int port = dvk::testsupport::freeLoopbackPort();
    dvk::testsupport::ChildProcess server(
        {DVK_VLQSERVER, "serve", "--database", database, "--listen", "127.0.0.1:" + std::to_string(port)},
        {{"NOTIFY_SOCKET", dir.file("notify")}}, dir.file("serve.log"));

    ASSERT_EQ(manager.next(), "READY=1");
    dvk::testsupport::HttpTestClient client(port, false, std::chrono::seconds(5));
    const auto health = client.get("/v1/health");
    ASSERT_TRUE(health.has_value()) << "READY=1 came before the server listened";
    EXPECT_EQ(health->status, 200);

    server.signal(SIGHUP);
    EXPECT_EQ(manager.next(), "RELOADING=1");
    EXPECT_EQ(manager.next(), "READY=1");
    server.signal(SIGTERM);
    EXPECT_EQ(manager.next(), "STOPPING=1");
    EXPECT_EQ(server.wait(std::chrono::seconds(30)), 0);
}

}  // namespace
