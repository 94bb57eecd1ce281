/*
 * Sends HTTP requests over loopback sockets, plain or through OpenSSL, and parses the replies with
 * Beast. HttpTestClient::send writes a request to the current Link, opening one if needed, and
 * feeds what it reads to a ReplyReader until the reply is whole; the Link then stays for the next
 * request unless the connection is ending. rawExchange and parseReply use the same reader for
 * bytes that need not be valid HTTP. Sockets come from connectLoopback, whose timeouts keep a
 * single read or write from blocking forever.
 */
#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>

namespace dvk::testsupport {

namespace {

namespace bhttp = boost::beast::http;

// Feeds bytes to a reply parser; the whole reply once it is done.
class ReplyReader {
public:
    explicit ReplyReader(bool head)
    {
        // Without eager, put would stop after the header and leave the body for another call.
        parser_.eager(true);
        // 4 GiB, so that large replies do not hit Beast's much smaller default limit.
        parser_.body_limit(std::uint64_t{1} << 32);
        // A reply to HEAD may announce a Content-Length yet has no body; without skip the parser
        // would wait for it.
        parser_.skip(head);
    }
    // false on bytes that are not HTTP.
    bool feed(const char* data, std::size_t size)
    {
        // The parser may leave bytes unused, such as half a header line, and wants them again
        // together with what follows; pending_ holds them between calls.
        pending_.append(data, size);
        while (!pending_.empty() && !parser_.is_done()) {
            boost::system::error_code ec;
            const std::size_t used = parser_.put(boost::asio::buffer(pending_), ec);
            pending_.erase(0, used);
            if (ec == bhttp::error::need_more) return true;
            if (ec) return false;
            // No progress and no error: leave and wait for more data rather than loop forever.
            if (used == 0) return true;
        }
        return true;
    }
    bool done() const { return parser_.is_done(); }
    // A reply without a length ends when the server closes.
    bool finishAtClose()
    {
        // Closed before a byte of reply: no reply at all, not a reply cut short.
        if (!parser_.got_some()) return false;
        boost::system::error_code ec;
        // Completes a body that has no stated length; when a Content-Length is not yet met, this
        // sets an error and the reply counts as cut short.
        parser_.put_eof(ec);
        return !ec && parser_.is_done();
    }
    HttpReply reply()
    {
        HttpReply out;
        auto& message = parser_.get();
        out.status = static_cast<int>(message.result_int());
        out.body = message.body();
        for (const auto& field : message) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Lower-case names make lookups independent of the server's spelling. When a field
            // repeats, the last value wins.
            out.headers[name] = std::string(field.value());
        }
        return out;
    }

private:
    bhttp::response_parser<bhttp::string_body> parser_;
    std::string pending_;
};

}  // namespace

// Owns the socket and the TLS objects. Members keep their empty values until open() fills them, so
// the destructor also handles a link that was only partly set up.
struct HttpTestClient::Link {
    int fd = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;

    ~Link()
    {
        if (ssl != nullptr) SSL_free(ssl);
        if (context != nullptr) SSL_CTX_free(context);
        if (fd >= 0) ::close(fd);
    }
    bool write(const std::string& bytes)
    {
        std::size_t done = 0;
        // One call may take only part of the bytes, so the loop goes on from done; an error or a
        // send timeout ends it with false.
        while (done < bytes.size()) {
            const std::size_t left = bytes.size() - done;
            const long n = ssl != nullptr ? SSL_write(ssl, bytes.data() + done, static_cast<int>(left))
                                          : ::send(fd, bytes.data() + done, left, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    long read(char* buffer, std::size_t size)
    {
        return ssl != nullptr ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
    }
};

HttpTestClient::HttpTestClient(int port, bool tls, std::chrono::milliseconds timeout)
    : port_(port), tls_(tls), timeout_(timeout)
{
}

HttpTestClient::~HttpTestClient() = default;

bool HttpTestClient::open()
{
    link_ = std::make_unique<Link>();
    link_->fd = connectLoopback(port_, timeout_);
    if (link_->fd < 0) return false;
    // Counted once TCP is connected, so a failed TLS handshake still counts as a connection.
    ++connections_;
    if (!tls_) return true;
    link_->context = SSL_CTX_new(TLS_client_method());
    link_->ssl = SSL_new(link_->context);
    SSL_set_fd(link_->ssl, link_->fd);
    return SSL_connect(link_->ssl) == 1;
}

std::optional<HttpReply> HttpTestClient::send(const std::string& method, const std::string& target,
                                              const std::string& body, const HttpHeaders& headers)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // A POST with an empty body still states Content-Length: 0, so the server knows that no body
    // follows.
    if (!body.empty() || method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;

    // A kept connection the server has closed meanwhile fails at once: try once on a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only a failure on a kept link leads to a second attempt; on a new one it is final. The
        // server may therefore see a request twice if it read it before the kept connection
        // failed.
        const bool reused = link_ != nullptr;
        if (!reused && !open()) return std::nullopt;
        // A fresh reader for each attempt, so bytes of a broken reply do not mix with the next
        // one.
        ReplyReader reader(method == "HEAD");
        bool sent = link_->write(request);
        bool closed = false;
        char buffer[16384];
        while (sent && !reader.done()) {
            const long n = link_->read(buffer, sizeof buffer);
            if (n <= 0) {
                closed = true;
                break;
            }
            if (!reader.feed(buffer, static_cast<std::size_t>(n))) break;
        }
        if (reader.done() || (closed && reader.finishAtClose())) {
            HttpReply reply = reader.reply();
            const std::string connection = reply.header("connection");
            // Dropping the link here makes the next send open a new connection instead of failing
            // first on a dead one.
            if (closed || connection == "close") link_.reset();
            return reply;
        }
        link_.reset();
        if (!reused) return std::nullopt;
    }
    return std::nullopt;
}

std::string basicAuthorization(const std::string& user, const std::string& password)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = user + ":" + password;
    std::string out;
    // Each 3 bytes form a 24-bit group, written as four 6-bit digits. User a with password b gives
    // "a:b" and YTpi; with an empty password, "a:" lacks a third byte and gives YTo=.
    for (std::size_t i = 0; i < in.size(); i += 3) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << 16;
        if (i + 1 < in.size())
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
        if (i + 2 < in.size()) group |= static_cast<unsigned char>(in[i + 2]);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < in.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kDigits[group & 63] : '=';
    }
    return "Basic " + out;
}

int connectLoopback(int port, std::chrono::milliseconds timeout)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    // 1500 ms is 1,500,000 microseconds, split into 1 s and 500,000 microseconds. Set before
    // connect, because on Linux the send timeout bounds connecting too.
    timeval limit{static_cast<time_t>(micros / 1'000'000), static_cast<suseconds_t>(micros % 1'000'000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<HttpReply> parseReply(const std::string& bytes)
{
    const auto headEnd = bytes.find("\r\n\r\n");
    ReplyReader reader(false);
    if (!reader.feed(bytes.data(), bytes.size())) return std::nullopt;
    // The end of the bytes stands for the server's close, which completes a reply without a length
    // once its header is whole.
    if (reader.done() || (headEnd != std::string::npos && reader.finishAtClose())) return reader.reply();
    return std::nullopt;
}

std::string rawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout)
{
    const int fd = connectLoopback(port, timeout);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A server may answer and close before taking everything, so a failed send still goes on
        // to read the answer.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[16384];
    ReplyReader reader(false);
    ssize_t n = 0;
    while (!reader.done() && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        // Kept before parsing, so an answer that is not HTTP is returned as well.
        answer.append(buffer, static_cast<std::size_t>(n));
        if (!reader.feed(buffer, static_cast<std::size_t>(n))) break;
    }
    ::close(fd);
    return answer;
}

}  // namespace dvk::testsupport
