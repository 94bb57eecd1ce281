#pragma once
// The connection's whole life over one kind of stream. Only PlainSession.cpp and
// TlsSession.cpp include it, so the plain and the TLS session compile apart (and at once).
#include <algorithm>
#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>

#include "server/engine/Engine.h"
#include "server/engine/Refusal.h"
#include "server/http/ErrorTexts.h"
#include "server/http/RefusalHeaders.h"
#include "server/http/ReplyCompression.h"
#include "server/http/RequestId.h"
#include "server/http/RequestOwner.h"
#include "server/http/RequestPath.h"
#include "server/http/Session.h"

namespace velquora::http {

namespace session {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;

// Bytes read at a time while waiting for a request to begin.
inline constexpr std::size_t kFirstRead = 4096;
// After a refusal, what the client is still sending is read and dropped for this long, so
// the refusal reaches it before the connection closes (closing with unread bytes resets it).
inline constexpr auto kLinger = std::chrono::milliseconds(500);
inline constexpr std::size_t kLingerExtra = std::size_t{1} << 20;

// kTls: the stream is a TLS stream over a socket (handshake first, next_layer() below it).
template <class Stream, bool kTls>
class Session final : public Connection, public std::enable_shared_from_this<Session<Stream, kTls>> {
public:
    Session(Stream stream, std::shared_ptr<void> keep, std::string remote, Connections::Ticket ticket,
            const SessionEnvironment& environment)
        : stream_(std::move(stream)),
          keep_(std::move(keep)),
          remote_(std::move(remote)),
          ticket_(std::move(ticket)),
          env_(environment),
          limitsHold_(environment.live.current()),
          limits_(*limitsHold_),
          deadline_(stream_.get_executor()),
          buffer_(limits_.headerLimit + 65536)
    {
    }

    void start(Connections& connections)
    {
        connections.attach(ticket_, this->weak_from_this());
        net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->begin(); });
    }

    void stopWhenIdle() override
    {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] {
            // A connection whose request is arriving keeps it: only one waiting between
            // requests is closed (a TLS handshake under way leads to a request too).
            if (self->phase_ == Phase::Idle) self->close();
        });
    }

    void closeNow() override
    {
        net::post(stream_.get_executor(), [self = this->shared_from_this()] { self->close(); });
    }

private:
    enum class Phase { Handshake, Idle, Head, Body, Working, Writing, Lingering, Closed };

    void begin()
    {
        if constexpr (kTls) {
            phase_ = Phase::Handshake;
            arm(limits_.tlsHandshakeTimeout);
            stream_.async_handshake(net::ssl::stream_base::server,
                                    [self = this->shared_from_this()](ErrorCode ec) {
                                        if (ec)
                                            self->close();
                                        else
                                            self->waitForRequest();
                                    });
        } else {
            waitForRequest();
        }
    }

    // ---- deadlines: one timer; when it fires, the connection is closed ----

    void arm(std::chrono::milliseconds after)
    {
        deadline_.expires_after(after);
        deadline_.async_wait([self = this->shared_from_this()](ErrorCode ec) {
            // A wait cancelled or overtaken by a later arm() is stale.
            if (ec || self->deadline_.expiry() > SteadyClock::now()) return;
            self->timedOut();
        });
    }

    void disarm() { deadline_.expires_at(SteadyClock::time_point::max()); }

    void timedOut()
    {
        if (phase_ == Phase::Working) {
            // Still queued after queueWait: answered busy, and the job does nothing when its
            // turn comes. Once a worker has it, the engine's own limits bound it.
            auto queued = JobState::Queued;
            if (jobState_ && jobState_->compare_exchange_strong(queued, JobState::Expired)) {
                Response late = busyResponse(Admission::Full);
                late.body =
                    "The server is busy: the request waited its longest for a worker. Try again shortly";
                late.outcome = "queue-timeout";
                return write(std::move(late));
            }
            return;
        }
        if (phase_ == Phase::Head || phase_ == Phase::Body) {
            // The client is cut off mid-request: log it, there is no one to answer.
            finishEntry(408, phase_ == Phase::Head ? "head-timeout" : "body-timeout");
        }
        close();
    }

    // ---- reading a request ----

    void waitForRequest()
    {
        if (env_.stopping.load()) return close();
        phase_ = Phase::Idle;
        if (buffer_.size() > 0) return beginRequest();
        arm(limits_.idleTimeout);
        stream_.async_read_some(buffer_.prepare(kFirstRead),
                                [self = this->shared_from_this()](ErrorCode ec, std::size_t n) {
                                    self->buffer_.commit(n);
                                    if (ec || self->phase_ == Phase::Closed)
                                        self->close();
                                    else
                                        self->beginRequest();
                                });
    }

    // The first byte is here: the head's deadline starts now, whatever pace the rest comes at.
    void beginRequest()
    {
        phase_ = Phase::Head;
        http10_ = false;
        entry_ = LogEntry{};
        entry_.time = std::chrono::system_clock::now();
        entry_.remote = remote_;
        // Made now, so that a request refused before its head is whole has one too.
        entry_.requestId = newRequestId();
        started_ = SteadyClock::now();
        logged_ = false;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(
            std::min<std::size_t>(limits_.headerLimit, std::numeric_limits<std::uint32_t>::max())));
        parser_->body_limit(limits_.bodyLimit);
        arm(limits_.headTimeout);
        bhttp::async_read_header(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](ErrorCode ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(ErrorCode ec)
    {
        if (phase_ == Phase::Closed) return;
        if (ec) return refuseBroken(ec);
        const auto& head = parser_->get();
        entry_.method = std::string(head.method_string());
        entry_.path = requestPath(head.target());
        entry_.remote = clientAddress(remote_, forwardedFor(head), limits_.trustedProxies);
        takeRequestId(head);
        if (head.version() == 10) {
            // HTTP/1.0 is what proxies' health checks and default upstreams speak: the monitoring
            // paths answer it (closing after), the rest needs 1.1, since a query reply may be
            // sent in chunks, which 1.0 cannot frame.
            if (!monitoringRequest(head)) return refuse(505, "http-version");
            http10_ = true;
        } else if (head.version() != 11) {
            return refuse(400, "http-version");
        }
        std::size_t fields = 0;
        for ([[maybe_unused]] const auto& field : head) ++fields;
        if (fields > limits_.headerCountLimit) return refuse(431, "too-many-headers");
        if (head.count(bhttp::field::content_encoding) != 0) return refuse(415, "content-encoding");
        // Only "chunked": any other coding (gzip, ...) would hand the engine bytes to inflate.
        const auto codings = head.count(bhttp::field::transfer_encoding);
        if (codings > 1 ||
            (codings == 1 && !beast::iequals(head[bhttp::field::transfer_encoding], "chunked")))
            return refuse(501, "transfer-encoding");
        if (parser_->is_done()) return dispatch();

        phase_ = Phase::Body;
        arm(limits_.bodyTimeout);
        if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
            // The client waits for this before it sends the body (curl does for large ones).
            auto goOn = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, 11);
            bhttp::async_write(stream_, *goOn,
                               [self = this->shared_from_this(), goOn](ErrorCode error, std::size_t) {
                                   if (error || self->phase_ == Phase::Closed) return self->close();
                                   self->readBody();
                               });
            return;
        }
        readBody();
    }

    void readBody()
    {
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                              if (self->phase_ == Phase::Closed) return;
                              if (ec) return self->refuseBroken(ec);
                              self->dispatch();
                          });
    }

    // A head or body that could not be read whole: over a limit, not HTTP, or the client gone.
    void refuseBroken(ErrorCode ec)
    {
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
            return refuse(431, "header-too-large");
        if (ec == bhttp::error::body_limit) {
            // The head was whole: its own id goes back with the refusal.
            if (parser_ && parser_->is_header_done()) takeRequestId(parser_->get());
            return refuse(413, "body-too-large");
        }
        const bool gone = ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message;
        if (!gone && ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
            return refuse(400, "bad-request");
        // The client closed or broke the connection before a request was whole.
        if (phase_ == Phase::Body) finishEntry(400, "client-gone");
        close();
    }

    // The client's own id, when it sent a well-formed one; the server's stands otherwise.
    template <class Head>
    void takeRequestId(const Head& head)
    {
        if (auto sent = head.find("Velquora-Request-Id"); sent != head.end())
            if (auto theirs = clientRequestId(sent->value())) entry_.requestId = std::move(*theirs);
    }

    static std::string forwardedFor(const bhttp::request_header<>& head)
    {
        std::string joined;
        for (auto [at, end] = head.equal_range("X-Forwarded-For"); at != end; ++at) {
            if (!joined.empty()) joined += ',';
            joined += std::string(at->value());
        }
        return joined;
    }

    static bool monitoringRequest(const bhttp::request_header<>& head)
    {
        if (head.method() != bhttp::verb::get && head.method() != bhttp::verb::head) return false;
        const std::string path = requestPath(head.target());
        return path == "/v1/health" || path == "/v1/ready" || path == "/metrics";
    }

    // ---- the engine's turn ----

    void dispatch()
    {
        phase_ = Phase::Working;
        entry_.read = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started_);
        disarm();
        auto& message = parser_->get();
        // A 1.0 client gets no keep-alive: one answer, then the connection closes.
        keepAlive_ = message.keep_alive() && !http10_;
        head_ = message.method() == bhttp::verb::head;
        Request request;
        request.method = entry_.method;
        request.path = entry_.path;
        request.body = std::move(message.body());
        if (auto authorization = message.find(bhttp::field::authorization); authorization != message.end())
            request.authorization = std::string(authorization->value());
        if (auto accept = message.find(bhttp::field::accept_encoding); accept != message.end())
            request.acceptEncoding = std::string(accept->value());
        request.clientAddress = entry_.remote;
        request.requestId = entry_.requestId;
        if (auto key = message.find("Idempotency-Key"); key != message.end())
            request.idempotencyKey = std::string(key->value());
        gone_ = std::make_shared<std::atomic<bool>>(false);
        request.clientGone = gone_;
        parser_.reset();

        const auto& quick = limits_.inlinePaths;
        if (std::find(quick.begin(), quick.end(), request.path) != quick.end()) return write(handle(request));
        if (auto wait = env_.failed.waitFor(request.clientAddress, SteadyClock::now()))
            return write(failingAddressResponse(*wait));
        const JobOwner owner = requestOwner(request, request.clientAddress);
        jobState_ = std::make_shared<std::atomic<JobState>>(JobState::Queued);
        auto job = [self = this->shared_from_this(), request = std::move(request), state = jobState_,
                    queuedAt = SteadyClock::now()] {
            auto queued = JobState::Queued;
            if (!state->compare_exchange_strong(queued, JobState::Started)) return;  // answered busy already
            const auto waited =
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - queuedAt);
            Response response = self->handle(request);
            response.queued = waited;
            net::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
                self->onResult(std::move(response));
            });
        };
        const Admission admitted = env_.pool.trySubmit(owner, std::move(job));
        if (admitted != Admission::Accepted) return write(busyResponse(admitted));
        arm(limits_.queueWait);
        watchClient();
    }

    Response busyResponse(Admission admitted) const
    {
        Response busy = textResponse(
            503, admitted == Admission::OverShare
                     ? "The server is busy with this user's or this address's earlier requests: too many "
                       "are waiting. Try again shortly"
                     : protocolErrorText(503, limits_));
        busy.outcome = admitted == Admission::OverShare ? "over-share" : "busy";
        markRefused(busy, engine::Refusal::Busy, RefusedBy::Server, std::chrono::seconds(1), true);
        return busy;
    }

    Response failingAddressResponse(std::chrono::seconds wait) const
    {
        Response busy =
            textResponse(503,
                         "The server is busy: too many requests from this address failed for want of "
                         "valid credentials or a readable body. Try again shortly");
        busy.outcome = "address-failing";
        markRefused(busy, engine::Refusal::Busy, RefusedBy::Server, wait, true);
        return busy;
    }

    Response handle(const Request& request) const
    {
        try {
            engine::takeStoreTime();  // what an earlier job on this thread left
            const auto begun = SteadyClock::now();
            Response response = env_.handler(request);
            response.handled =
                std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - begun);
            response.inStore = engine::takeStoreTime();
            compressReply(response, request.acceptEncoding, limits_.compressAbove);
            return response;
        } catch (const std::exception& e) {
            Response failed = textResponse(500, serverFailureText(e.what()));
            markRefused(failed, engine::Refusal::ServerFault, RefusedBy::Server);
            failed.outcome = "handler-failed";
            failed.reason = e.what();
            return failed;
        } catch (...) {
            Response failed = textResponse(500, serverFailureText("unexpected failure"));
            markRefused(failed, engine::Refusal::ServerFault, RefusedBy::Server);
            failed.outcome = "handler-failed";
            return failed;
        }
    }

    // While the engine works, a read notices a client that goes away (and takes the first
    // bytes of its next request, if it sends one at once).
    void watchClient()
    {
        if (buffer_.size() > 0) return;
        watching_ = true;
        stream_.async_read_some(
            buffer_.prepare(kFirstRead),
            [self = this->shared_from_this()](ErrorCode ec, std::size_t n) { self->onWatched(ec, n); });
    }

    void onWatched(ErrorCode ec, std::size_t n)
    {
        watching_ = false;
        buffer_.commit(n);
        if (ec) {
            peerGone_ = true;
            if (gone_) gone_->store(true);
            if (phase_ == Phase::Idle) close();
            return;
        }
        if (phase_ == Phase::Idle && nextAwaited_) {
            nextAwaited_ = false;
            beginRequest();
        }
    }

    void onResult(Response response)
    {
        if (phase_ == Phase::Closed) {
            finishEntry(response.status, "client-gone", std::move(response.user));
            return;
        }
        write(std::move(response));
    }

    // ---- answering ----

    void refuse(int status, const char* outcome)
    {
        keepAlive_ = false;
        lingerAfter_ = true;
        Response refusal = textResponse(status, protocolErrorText(status, limits_));
        markRefused(refusal, protocolRefusal(status), RefusedBy::Server, std::nullopt, true);
        refusal.outcome = outcome;
        write(std::move(refusal));
    }

    void write(Response response)
    {
        phase_ = Phase::Writing;
        entry_.user = std::move(response.user);
        entry_.outcome = std::move(response.outcome);
        entry_.reason = std::move(response.reason);
        entry_.error = response.error;
        entry_.queued = response.queued;
        entry_.handled = response.handled;
        entry_.inStore = response.inStore;
        status_ = response.status;
        keepAlive_ = keepAlive_ && !peerGone_ && !env_.stopping.load();
        arm(limits_.writeTimeout);
        if (response.more && !head_) return writePieces(std::move(response));
        reply_.emplace();
        setHead(*reply_, response);
        // The body is moved, never copied: a large reply exists once, as the engine made it.
        reply_->body() = std::move(response.body);
        reply_->prepare_payload();
        if (head_) reply_->body().clear();  // HEAD: the length of the reply GET would give, no body
        bhttp::async_write(stream_, *reply_, [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
            self->onWritten(ec);
        });
    }

    template <class Message>
    void setHead(Message& message, const Response& response) const
    {
        message.version(11);
        message.result(static_cast<unsigned>(response.status));
        message.set(bhttp::field::content_type, response.contentType);
        if (!response.contentEncoding.empty()) {
            message.set(bhttp::field::content_encoding, response.contentEncoding);
            message.set(bhttp::field::vary, "Accept-Encoding");
        }
        if (!response.allow.empty()) message.set(bhttp::field::allow, response.allow);
        if (!response.error.empty()) message.set("Velquora-Error", response.error);
        if (response.retryAfter)
            message.set(bhttp::field::retry_after, std::to_string(response.retryAfter->count()));
        if (!response.authenticate.empty())
            message.set(bhttp::field::www_authenticate, response.authenticate);
        if (!response.refusedBy.empty()) message.set("Velquora-Refused-By", response.refusedBy);
        if (!entry_.requestId.empty()) message.set("Velquora-Request-Id", entry_.requestId);
        message.keep_alive(keepAlive_);
    }

    // A reply made while it is sent: each piece goes out as a chunk before the next is made,
    // so the server never holds more than one piece of it.
    void writePieces(Response response)
    {
        more_ = std::move(response.more);
        piece_ = std::move(response.body);
        pieceHead_.emplace();
        setHead(*pieceHead_, response);
        pieceHead_->chunked(true);
        pieceWriter_.emplace(*pieceHead_);
        bhttp::async_write_header(stream_, *pieceWriter_,
                                  [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
                                      if (ec || self->phase_ == Phase::Closed) return self->onWritten(ec);
                                      self->writePiece();
                                  });
    }

    void writePiece()
    {
        // An empty chunk would end the body: make the next piece first.
        while (piece_.empty() && more_) {
            try {
                piece_ = more_();
            } catch (const std::exception& e) {
                return abandonPieces(e.what());
            } catch (...) {
                return abandonPieces("unexpected failure");
            }
            if (piece_.empty()) more_ = nullptr;
        }
        auto then = [self = this->shared_from_this()](ErrorCode ec, std::size_t) {
            if (ec || self->phase_ == Phase::Closed || !self->more_) return self->onWritten(ec);
            self->piece_.clear();
            self->writePiece();
        };
        if (piece_.empty()) return net::async_write(stream_, bhttp::make_chunk_last(), std::move(then));
        net::async_write(stream_, bhttp::make_chunk(net::buffer(piece_)), std::move(then));
    }

    // The status line has gone: all that is left is to cut the reply short, which the client
    // sees as a broken reply, never as a whole one.
    void abandonPieces(const char* why)
    {
        entry_.outcome = "handler-failed";
        entry_.reason = why;
        finishEntry(status_, nullptr);
        dropPieces();
        close();
    }

    void dropPieces()
    {
        more_ = nullptr;
        piece_ = std::string();
        pieceWriter_.reset();
        pieceHead_.reset();
    }

    void onWritten(ErrorCode ec)
    {
        reply_.reset();
        dropPieces();
        if (phase_ == Phase::Closed) {
            finishEntry(status_, "client-gone");
            return;
        }
        finishEntry(status_, ec ? "client-gone" : nullptr);
        if (ec || peerGone_) return close();
        if (lingerAfter_) return linger();
        if (!keepAlive_ || env_.stopping.load()) return closeAfterReply();
        head_ = false;
        if (watching_) {
            // The watch read is still pending: it now waits for the next request.
            phase_ = Phase::Idle;
            nextAwaited_ = true;
            arm(limits_.idleTimeout);
            return;
        }
        waitForRequest();
    }

    // ---- closing ----

    void closeAfterReply()
    {
        ErrorCode ignored;
        lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
        close();
    }

    // After a refusal the client may still be sending (the rest of a body, 100 MB of headers):
    // read and drop a bounded amount for a moment before closing.
    void linger()
    {
        phase_ = Phase::Lingering;
        ErrorCode ignored;
        lowest(stream_).shutdown(tcp::socket::shutdown_send, ignored);
        arm(kLinger);
        drain();
    }

    void drain()
    {
        if (watching_) return;  // the pending watch read drains for us
        auto scratch = std::make_shared<std::array<char, 16384>>();
        lowest(stream_).async_read_some(
            net::buffer(*scratch), [self = this->shared_from_this(), scratch](ErrorCode ec, std::size_t n) {
                self->drained_ += n;
                if (ec || self->drained_ > self->limits_.bodyLimit + kLingerExtra) return self->close();
                self->drain();
            });
    }

    tcp::socket& lowest(Stream& stream)
    {
        if constexpr (kTls)
            return stream.next_layer();
        else
            return stream;
    }

    void close()
    {
        if (phase_ == Phase::Closed) return;
        phase_ = Phase::Closed;
        if (gone_) gone_->store(true);
        ErrorCode ignored;
        lowest(stream_).shutdown(tcp::socket::shutdown_both, ignored);
        lowest(stream_).close(ignored);
        disarm();
    }

    void finishEntry(int status, const char* outcome, std::string user = {})
    {
        if (logged_) return;
        logged_ = true;
        entry_.status = status;
        if (failsUnauthenticated(status) && !entry_.remote.empty())
            env_.failed.failed(entry_.remote, SteadyClock::now());
        if (outcome != nullptr) entry_.outcome = outcome;
        if (!user.empty()) entry_.user = std::move(user);
        entry_.duration =
            std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started_);
        try {
            env_.logger(entry_);
        } catch (...) {
            // A log that cannot be written must not cost the client its answer.
        }
    }

    Stream stream_;
    std::shared_ptr<void> keep_;  // what the stream needs kept alive (the TLS context)
    std::string remote_;
    Connections::Ticket ticket_;
    const SessionEnvironment& env_;
    std::shared_ptr<const ServerOptions> limitsHold_;  // keeps limits_ alive across a reload
    const ServerOptions& limits_;
    net::steady_timer deadline_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::optional<bhttp::response<bhttp::string_body>> reply_;
    std::optional<bhttp::response<bhttp::empty_body>> pieceHead_;
    std::optional<bhttp::response_serializer<bhttp::empty_body>> pieceWriter_;
    std::function<std::string()> more_;
    std::string piece_;
    std::shared_ptr<std::atomic<bool>> gone_;
    enum class JobState { Queued, Started, Expired };
    std::shared_ptr<std::atomic<JobState>> jobState_;  // the request handed to the workers

    Phase phase_ = Phase::Idle;
    bool keepAlive_ = true;
    bool head_ = false;
    bool http10_ = false;
    bool watching_ = false;
    bool nextAwaited_ = false;
    bool peerGone_ = false;
    bool lingerAfter_ = false;
    bool logged_ = true;  // nothing to log before the first request begins
    int status_ = 0;
    std::size_t drained_ = 0;
    LogEntry entry_;
    SteadyClock::time_point started_;
};

}  // namespace session

}  // namespace velquora::http
