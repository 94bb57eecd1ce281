#pragma once
// A loopback listener that misbehaves on purpose: it reads each request and then closes
// without answering, answers with canned bytes, or never answers at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace dvk::nettest {

class FakeServer {
public:
    enum class Act { CloseAfterRequest, Answer, Silence };

    explicit FakeServer(Act act, std::string answer = {}) : act_(act), answer_(std::move(answer))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        ::listen(fd_, 16);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer()
    {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        for (int c : held_) ::close(c);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve()
    {
        while (!stopping_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            readRequest(c);
            ++requests_;
            if (act_ == Act::Answer) ::send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            if (act_ == Act::Silence)
                held_.push_back(c);
            else
                ::close(c);
        }
    }

    // Headers, then as many body bytes as Content-Length says.
    static void readRequest(int c)
    {
        std::string text;
        char buffer[4096];
        timeval timeout{2, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        for (;;) {
            const auto end = text.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto length = text.find("Content-Length: ");
                const std::size_t body =
                    length == std::string::npos ? 0 : std::stoul(text.substr(length + 16));
                if (text.size() >= end + 4 + body) return;
            }
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

    Act act_;
    std::string answer_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace dvk::nettest
