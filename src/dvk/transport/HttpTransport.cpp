/*
 * Turns library calls into HTTP requests on one CurlSession and its outcomes into replies or
 * TransportErrors. The public calls build an HttpRequest, take mutex_, let the session perform it,
 * and pass a failed outcome through failureOf for its kind and wording. Retries differ by call:
 * execute repeats only documents with an idempotency key, performQuery repeats a query that broke
 * before any reply byte was taken, and checkHealth does not repeat. The openHttpTransport
 * functions check the address first, then construct the transport and ask its health, unless a
 * kept transport can serve.
 */
#include "dvk/transport/HttpTransport.h"

#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <new>

#include "dvk/transport/FailoverTransport.h"
#include "dvk/transport/HttpSessions.h"
#include "dvk/transport/TransportError.h"
#include "dvk/transport/VelquoraAnswer.h"

namespace dvk::transport {

namespace {

// Whole seconds show without a fraction, others cut, not rounded, to one decimal: 3000 ms gives "3
// s", 1500 ms "1.5 s" and 1050 ms "1.0 s".
std::string shownSeconds(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// The reason is a fragment, not a sentence: callers put it in parentheses inside their own text,
// so it starts in lower case and has no full stop.
struct Failure {
    FailureKind kind;
    std::string reason;
};

// Failures that come before any byte of the request left: no server can have acted on it.
Delivery deliveryOf(HttpFailure failure)
{
    switch (failure) {
        case HttpFailure::Resolve:
        case HttpFailure::Connect:
        case HttpFailure::TlsUntrusted:
        case HttpFailure::TlsHandshake:
        case HttpFailure::CaFile: return Delivery::NeverSent;
        // Time-outs, stalls and breaks end up here, and so does a failure kind added later without
        // its own case: in doubt, the request counts as possibly delivered.
        default: return Delivery::MayHaveArrived;
    }
}

// What went wrong, in words for the user; libcurl's own words follow where they add something.
Failure failureOf(const HttpOutcome& outcome, std::chrono::milliseconds timeout, const HttpOptions& options)
{
    // Carries its own ": ", so an empty detail adds nothing to the text and no case has to test
    // for it.
    const std::string detail = outcome.detail.empty() ? "" : ": " + outcome.detail;
    switch (outcome.failure) {
        case HttpFailure::Resolve: return {FailureKind::Unreachable, "the name does not resolve" + detail};
        case HttpFailure::Connect: return {FailureKind::Unreachable, "cannot connect" + detail};
        case HttpFailure::Timeout:
            return {FailureKind::Unreachable, "no complete answer within " + shownSeconds(timeout) + detail};
        case HttpFailure::Stalled:
            return {FailureKind::Unreachable,
                    "the reply stalled for " + std::to_string(options.stallTimeout.count()) + " s" + detail};
        case HttpFailure::Broken:
            return {FailureKind::Unreachable, "the connection broke or closed without an answer"};
        case HttpFailure::BrokenAfterSend:
            return {FailureKind::Unreachable,
                    "the connection broke after the command was sent; it may have been carried out, so it "
                    "is not sent again"};
        case HttpFailure::BadEncoding:
            return {FailureKind::Unreachable, "the reply with Content-Encoding gzip does not inflate"};
        case HttpFailure::Unframed:
            return {FailureKind::Unreachable,
                    "the reply came with neither Content-Length nor chunked framing, so a reply cut short "
                    "cannot be told from a whole one"};
        case HttpFailure::TooLarge:
            return {FailureKind::Unreachable, "the reply is larger than the limit of " +
                                                  std::to_string(options.maxReplyBytes) + " bytes"};
        case HttpFailure::TlsUntrusted:
            return {FailureKind::Tls, "the server's certificate is not trusted or does not name it" + detail};
        case HttpFailure::TlsHandshake: return {FailureKind::Tls, "the TLS handshake failed" + detail};
        case HttpFailure::CaFile:
            return {FailureKind::Setting, "the CA file " + options.caFile + " cannot be used" + detail};
        // Callers test for None before they ask for words, so in practice this is the general text
        // for Other.
        case HttpFailure::None:
        case HttpFailure::Other: break;
    }
    return {FailureKind::Unreachable, "the request failed" + detail};
}

// Loads the file into a throwaway OpenSSL store just to see whether it parses, so a bad file fails
// when the transport is constructed, with the setting named, and not at the first TLS handshake.
// An empty name means the system's certificates, which leaves nothing to check.
void requireReadableCaFile(const std::string& caFile)
{
    if (caFile.empty()) return;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) throw std::bad_alloc();
    const bool loaded = X509_STORE_load_locations(store, caFile.c_str(), nullptr) == 1;
    // Freed before the result is judged, because the throw below would otherwise leak the store.
    X509_STORE_free(store);
    if (!loaded)
        throw TransportError(FailureKind::Setting,
                             "The CA file " + caFile + " (DVK_CA_FILE) cannot be read as PEM certificates");
}

// Builds the Basic header from the base64 of "user:password". The buffer has 4 characters for each
// started group of 3 bytes, plus one for the NUL that EVP_EncodeBlock writes: the 5 bytes of
// "ab:cd" need 4 * 2 + 1 = 9. The returned length, 8 here, leaves the NUL out, and the resize cuts
// it off.
std::string basicAuthorization(std::string_view user, std::string_view password)
{
    const std::string pair = std::string(user) + ":" + std::string(password);
    std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
    encoded.resize(static_cast<std::size_t>(length));
    return "Authorization: Basic " + encoded;
}

CurlLimits limitsFor(const HttpOptions& options)
{
    CurlLimits limits;
    limits.connectTimeout = options.connectTimeout;
    // Works as a pair with lowSpeedTime: a transfer slower than this many bytes per second for
    // that long counts as stalled.
    limits.lowSpeedBytes = 1;
    limits.lowSpeedTime = options.stallTimeout;
    limits.maxReplyBytes = options.maxReplyBytes;
    limits.caFile = options.caFile;
    return limits;
}

}  // namespace

HttpTransport::HttpTransport(HttpAddress address, const HttpOptions& options)
    : address_(std::move(address)), options_(options)
{
    // Comes before the session is made, so a transport with an unusable CA file never exists.
    requireReadableCaFile(options_.caFile);
    session_ = std::make_unique<CurlSession>(limitsFor(options_));
}

HttpTransport::~HttpTransport() = default;

std::string HttpTransport::describe() const
{
    return address_.base();
}

bool HttpTransport::serves(const HttpAddress& address, const HttpOptions& options) const
{
    // Every option counts, timeouts and limits included: a kept transport has its session set up
    // with the old values, so a caller with another CA file or reply limit must not get it.
    return address_ == address && options_ == options;
}

bool HttpTransport::keptAlive()
{
    // The session is shared with running requests, so this waits until a request in progress on
    // another thread has ended.
    std::lock_guard lock(mutex_);
    return session_->hasOpenConnection();
}

void HttpTransport::checkHealth()
{
    HttpRequest request;
    request.url = address_.base() + "/v1/health";
    // The short health limit, not replyTimeout, so a connect to a silent server fails within
    // seconds by default.
    request.timeout = options_.healthTimeout;
    std::lock_guard lock(mutex_);
    const HttpOutcome outcome = session_->perform(request);
    const std::string where = "The Velquora server at " + address_.base() + " is not available (";
    if (outcome.failure != HttpFailure::None) {
        // Gets the timeout of this very request, so the message names the limit that ran out: "3
        // s" with the default health timeout.
        const Failure failure = failureOf(outcome, request.timeout, options_);
        throw TransportError(failure.kind, where + failure.reason + ")");
    }
    if (outcome.response.status == 200) return;
    // A Velquora server has this path: a 404 is something else answering (a plain web server).
    AnswerNote note = answerNote(outcome.response);
    // The status picks the failure kind as well as the words: 404 counts as Unreachable, as if no
    // server were there, while another status such as 503 is Refused, an answer from a server that
    // is not ready.
    const bool foreign = outcome.response.status == 404;
    const std::string text = where + "HTTP status " + std::to_string(outcome.response.status) +
                             (foreign                  ? std::string(", not a Velquora server")
                              : note.errorCode.empty() ? std::string()
                                                       : ", " + note.errorCode) +
                             ")" + withRequestId(note);
    // text already holds the error code and request id, so note can be moved from here; building
    // the text after the move would lose them.
    throw TransportError(foreign ? FailureKind::Unreachable : FailureKind::Refused, text, std::move(note));
}

std::string HttpTransport::execute(std::string_view document, AnswerNote& note)
{
    HttpRequest request;
    request.url = address_.base() + "/v1/execute";
    request.post = true;
    request.body = document;
    // The server may have carried out a command when the connection broke: never send one
    // twice, unless it carries an idempotency key, whose repeat the server answers with the
    // first reply and writes nothing.
    const bool keyed = carriesIdempotencyKey(document);
    request.resendable = keyed;
    request.headers = {"Content-Type: application/xml", "Expect:"};
    request.timeout = options_.replyTimeout;
    // Held over both attempts, so no other call can use the connection between the first try and
    // its repeat. A keyed document can therefore occupy the transport for two reply timeouts,
    // about 120 s with the default of 60 s.
    std::lock_guard lock(mutex_);
    HttpOutcome outcome = session_->perform(request);
    // Once more, on a fresh connection, after a break or a time-out that may have cost the reply.
    if (keyed && (outcome.failure == HttpFailure::Broken || outcome.failure == HttpFailure::Timeout ||
                  outcome.failure == HttpFailure::Stalled))
        outcome = session_->perform(request);
    // Judges the last attempt: when the repeat succeeds, the caller learns nothing of the first
    // failure.
    if (outcome.failure != HttpFailure::None) {
        const Failure failure = failureOf(outcome, request.timeout, options_);
        throw TransportError(failure.kind,
                             "No reply from the Velquora server at " + address_.base() + " (" +
                                 failure.reason + "); the next call connects again",
                             deliveryOf(outcome.failure));
    }
    return velquoraReply(std::move(outcome.response), address_.base(), note);
}

// Checks and builds without touching the session, so callers run it before they take the lock, and
// a bad user name throws before anything is sent.
HttpRequest HttpTransport::queryRequest(std::string_view sqlUtf8, std::string_view userUtf8,
                                        std::string_view passwordUtf8) const
{
    // Basic authorization ends the user name at the first colon: user "a:b" with password "c"
    // would arrive as user "a" with password "b:c". A colon in the password does no harm.
    if (userUtf8.find(':') != std::string_view::npos)
        throw TransportError(FailureKind::Setting,
                             "A user name with ':' cannot be sent to a Velquora server over HTTP");
    HttpRequest request;
    request.url = address_.base() + "/v1/query";
    request.post = true;
    request.body = sqlUtf8;
    request.headers = {"Content-Type: text/plain; charset=utf-8",
                       "Expect:", basicAuthorization(userUtf8, passwordUtf8)};
    request.timeout = options_.replyTimeout;
    return request;
}

// The caller must already hold mutex_. Locking it here would lock a std::mutex twice on the same
// thread, since query and queryInPieces keep it until the reply is judged.
HttpOutcome HttpTransport::performQuery(const HttpRequest& request)
{
    HttpOutcome outcome = session_->perform(request);
    // A kept-alive connection the server closed at that very moment: a query only reads, so
    // it may go again on a new connection, as long as nothing of a reply was taken yet.
    if (outcome.failure == HttpFailure::Broken && outcome.bytesTaken == 0)
        outcome = session_->perform(request);
    // A second break ends here as well, as there is just one repeat.
    if (outcome.failure != HttpFailure::None) {
        const Failure failure = failureOf(outcome, request.timeout, options_);
        throw TransportError(failure.kind, "No reply from the Velquora server at " + address_.base() + " (" +
                                               failure.reason + "); the next call connects again");
    }
    // No failure means only that a whole HTTP answer came. Its status may still be an error, which
    // the callers have to judge.
    return outcome;
}

std::string HttpTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                 std::string_view passwordUtf8, AnswerNote& note)
{
    const HttpRequest request = queryRequest(sqlUtf8, userUtf8, passwordUtf8);
    std::lock_guard lock(mutex_);
    return velquoraReply(std::move(performQuery(request).response), address_.base(), note);
}

void HttpTransport::queryInPieces(std::string_view sqlUtf8, std::string_view userUtf8,
                                  std::string_view passwordUtf8,
                                  const std::function<void(std::string_view)>& take, AnswerNote& note)
{
    // A data packet goes on as it arrives (and inflates), never held whole; anything else
    // (an error text, a refusal) is read whole and judged as query() judges it.
    HttpRequest request = queryRequest(sqlUtf8, userUtf8, passwordUtf8);
    // Keeps a copy of the answer that streamBody was shown, for the errors thrown later from
    // takeBody or after the transfer.
    HttpResponse head;
    // Decides whether the body is streamed. note is filled here because a streamed reply does not
    // pass through velquoraReply below, which fills it for the others.
    request.streamBody = [&head, &note](const HttpResponse& answer) {
        head = answer;
        note = answerNote(answer);
        return isStreamableReply(answer);
    };
    bool begun = false;
    request.takeBody = [&](std::string_view piece) {
        // Only the first byte of the whole body is tested, since later pieces may start anywhere
        // in the text. An empty piece leaves begun false: after "" and then "<a", the test falls
        // on the "<".
        if (!begun && !piece.empty()) {
            if (piece.front() != '<') throw notAVelquoraReply(head, address_.base(), false);
            begun = true;
        }
        take(piece);
    };
    // Still held while take runs, so take must not call this transport again, or the thread would
    // lock its own mutex a second time.
    std::lock_guard lock(mutex_);
    HttpOutcome outcome = performQuery(request);
    // The reply was not streamed, so take has had nothing yet and now gets the whole text as one
    // piece.
    if (!outcome.streamed) {
        take(velquoraReply(std::move(outcome.response), address_.base(), note));
        return;
    }
    // An empty streamed body never reaches the first-byte test in takeBody, so it is caught here;
    // otherwise the caller would take it for a finished packet.
    if (outcome.bytesTaken == 0) throw notAVelquoraReply(head, address_.base(), true);
}

namespace {

// Parses the address and then checks the host name on its own, so a bad name is reported as a
// setting error with its reason and not as a failed lookup.
HttpAddress checkedAddress(std::string_view server, int32_t defaultPort)
{
    auto address = parseHttpAddress(server, defaultPort);
    if (!address)
        throw TransportError(FailureKind::Setting,
                             "Not a Velquora server address: \"" + shownServerName(server) +
                                 "\" (host, host:port, http://host:port or https://host:port)");
    if (const auto problem = hostNameProblem(address->host))
        throw TransportError(FailureKind::Setting, "Not a Velquora server address: \"" +
                                                       shownServerName(server) + "\" (" + *problem + ")");
    return std::move(*address);
}

}  // namespace

// Not tied to any HttpSessions: the connection closes when the last holder lets the transport go.
std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options)
{
    auto transport = std::make_shared<HttpTransport>(checkedAddress(server, defaultPort), options);
    transport->checkHealth();
    return transport;
}

std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options, HttpSessions& sessions)
{
    HttpAddress address = checkedAddress(server, defaultPort);
    // A kept transport goes straight back out through lend, so it returns to the list after this
    // use too.
    if (auto kept = sessions.take(address, options)) return sessions.lend(std::move(kept));
    auto transport = std::make_unique<HttpTransport>(std::move(address), options);
    // Runs before lend, so when it throws, the unique_ptr destroys the transport and an unhealthy
    // server's connection is never kept.
    transport->checkHealth();
    return sessions.lend(std::move(transport));
}

}  // namespace dvk::transport
