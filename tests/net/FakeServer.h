#pragma once
// A loopback listener that misbehaves on purpose. Each accepted connection is served on the
// listener's thread by a script: it reads requests and decides, per request, what to send and
// whether to keep the connection, close it, or hold it open without a word.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dvk::nettest {

class FakeServer {
public:
    enum class Act { CloseAfterRequest, Answer, Silence };
    enum class Then { KeepOpen, Close, Hold };
    // Called for each request (its head and body as read); sends what it likes on socket.
    using Script = std::function<Then(int socket, const std::string& request, int requestNumber)>;

    // The classic acts: read a request, then close without answering, answer with canned
    // bytes and close, or never answer.
    explicit FakeServer(Act act, std::string answer = {})
        : FakeServer([act, answer](int socket, const std::string&, int) {
              if (act == Act::Answer) sendAll(socket, answer);
              return act == Act::Silence ? Then::Hold : Then::Close;
          })
    {
    }

    explicit FakeServer(Script script) : script_(std::move(script))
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
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }
    int connections() const { return connections_; }
    bool stopping() const { return stopping_; }

    // False once the peer has gone: a script that trickles stops there.
    static bool sendAll(int socket, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // A complete answer with a Content-Length, kept alive.
    static std::string answer(int status, std::string_view type, std::string_view body)
    {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }

private:
    void serve()
    {
        while (!stopping_) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            ++connections_;
            Then then = Then::KeepOpen;
            while (then == Then::KeepOpen && !stopping_) {
                const std::string request = readRequest(c);
                if (request.empty()) {
                    then = Then::Close;
                    break;
                }
                then = script_(c, request, ++requests_);
            }
            if (then == Then::Hold)
                held_.push_back(c);
            else
                ::close(c);
        }
    }

    // Headers, then as many body bytes as Content-Length says; "" when the peer closed.
    static std::string readRequest(int c)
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
                if (text.size() >= end + 4 + body) return text;
            }
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) return {};
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }

    Script script_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::atomic<int> connections_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace dvk::nettest
