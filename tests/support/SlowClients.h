/*
 * Opens the connections and sends each opening on the caller's thread, then hands them to one
 * background thread. That thread goes round them once per period, first looking for a close by the
 * server and otherwise sending the next byte. The test reads only the counters meanwhile.
 */
#pragma once
// Connections that send their bytes as slowly as an attacker would: an opening at once, then
// one byte per period, and never the end. Watches for the server closing each of them.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestClient.h"

namespace dvk::testsupport {

class SlowClients {
public:
    SlowClients(int port, int count, std::string opening, std::string trickle,
                std::chrono::milliseconds period)
        : opening_(std::move(opening)), trickle_(std::move(trickle)), period_(period)
    {
        // The list must be complete before the thread starts, since it is used without a lock. A
        // failed connect is left out, so connected() can be less than count.
        for (int i = 0; i < count; ++i) {
            const int fd = connectLoopback(port);
            if (fd < 0) continue;
            if (!opening_.empty()) ::send(fd, opening_.data(), opening_.size(), MSG_NOSIGNAL);
            clients_.push_back(Client{fd, 0, false});
        }
        thread_ = std::thread([this] { run(); });
    }
    ~SlowClients()
    {
        // Join before closing, or the thread could still use a descriptor that is already closed;
        // this can wait for about one period.
        stop_ = true;
        thread_.join();
        for (auto& client : clients_) ::close(client.fd);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;

    int connected() const { return static_cast<int>(clients_.size()); }
    int closedByServer() const { return closed_.load(); }

private:
    struct Client {
        int fd;
        std::size_t next;
        bool closed;
    };

    void run()
    {
        while (!stop_) {
            for (auto& client : clients_) {
                if (client.closed) continue;
                if (serverClosed(client.fd)) {
                    client.closed = true;
                    ++closed_;
                    continue;
                }
                // Once the trickle is used up the connection stays open and watched. With 50 bytes
                // and a period of 100 ms, the last byte leaves at least 4.9 s after the first.
                if (client.next < trickle_.size()) {
                    // A full send buffer must not hold up the other clients: the byte is not
                    // counted and is tried again next round. MSG_NOSIGNAL keeps a closed peer from
                    // ending the test with SIGPIPE.
                    if (::send(client.fd, &trickle_[client.next], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                        ++client.next;
                }
            }
            std::this_thread::sleep_for(period_);
        }
    }

    // The server's FIN or RST has come (any answer before it is read and dropped).
    static bool serverClosed(int fd)
    {
        pollfd watch{fd, POLLIN | POLLRDHUP, 0};
        // The zero timeout makes this a glance, not a wait.
        if (::poll(&watch, 1, 0) <= 0) return false;
        if ((watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    std::string opening_;
    std::string trickle_;
    std::chrono::milliseconds period_;
    std::vector<Client> clients_;
    std::atomic<int> closed_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace dvk::testsupport
