// A TCP proxy on loopback that behaves like an office link: each direction has a one-way
// delay and a token-bucket rate limit. The kernel here has no netem, so the link is ours.
//   wan_proxy LISTEN_PORT TARGET_PORT [DELAY_MS=10] [MBIT_PER_S=50] [BURST_BYTES=65536]
// Prints "listening PORT" once ready (port 0: any free port), and for each closed connection
// "bytes up U down D" on standard output.
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <vector>

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Link {
    std::chrono::microseconds delay;
    double bytesPerSecond;
    double burst;
};

// Tokens fill at the link's rate up to the burst; a chunk leaves once the bucket holds its
// size, so a long transfer runs at the rate and a short one goes at once.
class TokenBucket {
public:
    explicit TokenBucket(const Link& link) : link_(link), tokens_(link.burst), last_(Clock::now()) {}

    Clock::time_point departure(Clock::time_point at, std::size_t bytes)
    {
        at = std::max(at, last_);
        tokens_ = std::min(link_.burst, tokens_ + link_.bytesPerSecond * Seconds(at - last_).count());
        last_ = at;
        const auto n = static_cast<double>(bytes);
        if (tokens_ >= n) {
            tokens_ -= n;
            return at;
        }
        last_ =
            at + std::chrono::duration_cast<Clock::duration>(Seconds((n - tokens_) / link_.bytesPerSecond));
        tokens_ = 0;
        return last_;
    }

private:
    Link link_;
    double tokens_;
    Clock::time_point last_;
};

// Both pipes of a connection hold it; it reports what crossed once both have let go.
struct Connection {
    ~Connection()
    {
        std::printf("bytes up %zu down %zu\n", up, down);
        std::fflush(stdout);
    }
    std::size_t up = 0, down = 0;
};

// One direction of one connection: read, stamp with the time the far end would see it,
// write at that time. Reading pauses while too much is in flight.
class Pipe : public std::enable_shared_from_this<Pipe> {
public:
    Pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to, const Link& link,
         std::shared_ptr<Connection> connection, std::size_t Connection::*moved)
        : from_(std::move(from)),
          to_(std::move(to)),
          link_(link),
          bucket_(link),
          timer_(to_->get_executor()),
          connection_(std::move(connection)),
          moved_(moved)
    {
    }

    void start() { read(); }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };
    static constexpr std::size_t kChunk = 16 * 1024;
    static constexpr std::size_t kInFlight = std::size_t{8} << 20;

    void read()
    {
        if (reading_ || eof_ || queued_ >= kInFlight) return;
        reading_ = true;
        auto buffer = std::make_shared<std::vector<char>>(kChunk);
        from_->async_read_some(
            net::buffer(*buffer), [self = shared_from_this(), buffer](auto ec, std::size_t n) {
                self->reading_ = false;
                if (ec) {
                    self->eof_ = true;
                } else {
                    buffer->resize(n);
                    const auto due = self->bucket_.departure(Clock::now(), n) + self->link_.delay;
                    self->queued_ += n;
                    self->chunks_.push_back({due, std::move(*buffer)});
                    self->read();
                }
                self->send();
            });
    }

    void send()
    {
        if (writing_) return;
        if (chunks_.empty()) {
            if (eof_) {
                boost::system::error_code ignored;
                to_->shutdown(tcp::socket::shutdown_send, ignored);
            }
            return;
        }
        writing_ = true;
        timer_.expires_at(chunks_.front().due);
        timer_.async_wait([self = shared_from_this()](auto) {
            net::async_write(*self->to_, net::buffer(self->chunks_.front().bytes),
                             [self](auto ec, std::size_t n) {
                                 self->writing_ = false;
                                 (*self->connection_).*(self->moved_) += n;
                                 self->queued_ -= self->chunks_.front().bytes.size();
                                 self->chunks_.pop_front();
                                 if (ec) {
                                     boost::system::error_code ignored;
                                     self->from_->close(ignored);
                                     return;
                                 }
                                 self->read();
                                 self->send();
                             });
        });
    }

    std::shared_ptr<tcp::socket> from_, to_;
    Link link_;
    TokenBucket bucket_;
    net::steady_timer timer_;
    std::shared_ptr<Connection> connection_;
    std::size_t Connection::*moved_;
    std::deque<Chunk> chunks_;
    std::size_t queued_ = 0;
    bool reading_ = false, writing_ = false, eof_ = false;
};

void serve(tcp::acceptor& acceptor, tcp::endpoint target, const Link& link)
{
    acceptor.async_accept([&acceptor, target, &link](auto ec, tcp::socket accepted) {
        if (!ec) {
            auto client = std::make_shared<tcp::socket>(std::move(accepted));
            auto server = std::make_shared<tcp::socket>(client->get_executor());
            server->async_connect(target, [client, server, &link](auto connectError) {
                if (connectError) return;
                client->set_option(tcp::no_delay(true));
                server->set_option(tcp::no_delay(true));
                auto counts = std::make_shared<Connection>();
                std::make_shared<Pipe>(client, server, link, counts, &Connection::up)->start();
                std::make_shared<Pipe>(server, client, link, counts, &Connection::down)->start();
            });
        }
        serve(acceptor, target, link);
    });
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: wan_proxy LISTEN_PORT TARGET_PORT [DELAY_MS] [MBIT_PER_S] [BURST_BYTES]\n");
        return 2;
    }
    const int listenPort = std::atoi(argv[1]);
    const int targetPort = std::atoi(argv[2]);
    const double delayMs = argc > 3 ? std::atof(argv[3]) : 10.0;
    const double mbit = argc > 4 ? std::atof(argv[4]) : 50.0;
    const double burst = argc > 5 ? std::atof(argv[5]) : 65536.0;
    const Link link{std::chrono::microseconds(static_cast<long long>(delayMs * 1000)), mbit * 1e6 / 8, burst};

    net::io_context io;
    const auto loopback = net::ip::make_address("127.0.0.1");
    tcp::acceptor acceptor(io, tcp::endpoint(loopback, static_cast<unsigned short>(listenPort)));
    std::printf("listening %u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    serve(acceptor, tcp::endpoint(loopback, static_cast<unsigned short>(targetPort)), link);
    io.run();
    return 0;
}
