#include "dvk/transport/HttpTransport.h"

#include <httplib.h>
#include <openssl/x509_vfy.h>

#include "text/Error.h"

namespace dvk::transport {

namespace {

// What went wrong, in words for the user; cpp-httplib's own names are for programmers.
std::string failureText(httplib::Error error)
{
    switch (error) {
        case httplib::Error::Connection: return "cannot connect";
        case httplib::Error::ConnectionTimeout: return "no connection within the time limit";
        case httplib::Error::Read: return "the connection broke or no reply came in time";
        case httplib::Error::Write: return "the connection broke while sending";
        case httplib::Error::SSLConnection: return "the TLS handshake failed";
        case httplib::Error::SSLLoadingCerts:
            return "the trusted certificates (DVK_CA_FILE) cannot be loaded";
        case httplib::Error::SSLServerVerification: return "the server's certificate is not trusted";
        case httplib::Error::Canceled: return "the request was cancelled";
        default: return "the request failed";
    }
}

template <class Rep, class Period>
std::pair<time_t, time_t> secondsAndMicros(std::chrono::duration<Rep, Period> duration)
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return {static_cast<time_t>(micros / 1'000'000), static_cast<time_t>(micros % 1'000'000)};
}

// The system's trusted certificates plus those of caFile. The client's TLS context takes
// ownership of the store.
X509_STORE* trustedCertificates(const std::string& caFile)
{
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) throw Error(ErrorKind::Io, "Out of memory for the trusted certificates");
    X509_STORE_set_default_paths(store);
    if (!caFile.empty() && X509_STORE_load_locations(store, caFile.c_str(), nullptr) != 1) {
        X509_STORE_free(store);
        throw Error(ErrorKind::Io, "DVK_CA_FILE " + caFile + " cannot be read as PEM certificates");
    }
    return store;
}

}  // namespace

HttpTransport::HttpTransport(HttpAddress address, const HttpOptions& options)
    : address_(std::move(address)),
      options_(options),
      client_(std::make_unique<httplib::Client>(address_.origin()))
{
    if (!client_->is_valid())
        throw Error(ErrorKind::Io, "Cannot reach " + address_.origin() + ": not a usable server address");
    client_->set_keep_alive(true);
    client_->set_tcp_nodelay(true);
    auto [connectSeconds, connectMicros] = secondsAndMicros(options_.connectTimeout);
    client_->set_connection_timeout(connectSeconds, connectMicros);
    auto [replySeconds, replyMicros] = secondsAndMicros(options_.replyTimeout);
    client_->set_read_timeout(replySeconds, replyMicros);
    client_->set_write_timeout(replySeconds, replyMicros);
    if (address_.tls) {
        client_->set_ca_cert_store(trustedCertificates(options_.caFile));
        client_->enable_server_certificate_verification(true);
    }
}

HttpTransport::~HttpTransport() = default;

void HttpTransport::checkHealth()
{
    std::lock_guard lock(mutex_);
    auto [seconds, micros] = secondsAndMicros(options_.healthTimeout);
    client_->set_read_timeout(seconds, micros);
    auto result = client_->Get((address_.prefix + "/v1/health").c_str());
    auto [replySeconds, replyMicros] = secondsAndMicros(options_.replyTimeout);
    client_->set_read_timeout(replySeconds, replyMicros);
    if (!result)
        throw Error(ErrorKind::Io, "The Velquora server at " + address_.origin() + " is not available (" +
                                       failureText(result.error()) + ")");
    if (result->status != 200)
        throw Error(ErrorKind::Io, "The Velquora server at " + address_.origin() +
                                       " is not available (HTTP status " + std::to_string(result->status) +
                                       ")");
}

std::string HttpTransport::execute(std::string_view document)
{
    // The server may have written a document when the connection broke: never send twice.
    return post("/v1/execute", document, "application/xml", {}, false);
}

std::string HttpTransport::query(std::string_view sqlUtf8, std::string_view userUtf8,
                                 std::string_view passwordUtf8)
{
    if (userUtf8.find(':') != std::string_view::npos)
        throw Error(ErrorKind::Usage, "A user name with ':' cannot be sent to a Velquora server over HTTP");
    const auto header =
        httplib::make_basic_authentication_header(std::string(userUtf8), std::string(passwordUtf8));
    return post("/v1/query", sqlUtf8, "text/plain; charset=utf-8", header.second, true);
}

std::string HttpTransport::post(const std::string& path, std::string_view body, const char* contentType,
                                const std::string& authorization, bool mayRepeat)
{
    httplib::Headers headers;
    if (!authorization.empty()) headers.emplace("Authorization", authorization);
    std::lock_guard lock(mutex_);
    auto result =
        client_->Post((address_.prefix + path).c_str(), headers, body.data(), body.size(), contentType);
    // A kept-alive connection the server closed at that very moment: a query reads only,
    // so it may go again on a new connection.
    if (!result && mayRepeat)
        result =
            client_->Post((address_.prefix + path).c_str(), headers, body.data(), body.size(), contentType);
    if (!result)
        throw Error(ErrorKind::Io, "No reply from the Velquora server at " + address_.origin() + " (" +
                                       failureText(result.error()) + "); the next call connects again");
    const std::string& reply = result->body;
    if (result->status == 200 && !reply.empty()) return reply;
    // The front end answers refusals with a text of its own. A reply from anything else (a
    // proxy's HTML page) must not pass for success, which a leading '<' would mean.
    if (result->status != 200 && !reply.empty() && reply.front() != '<') return reply;
    return "The Velquora server at " + address_.origin() + " answered HTTP status " +
           std::to_string(result->status) +
           (reply.empty() ? " with no text" : " with a page that is not a Velquora reply");
}

std::shared_ptr<Transport> openHttpTransport(std::string_view server, int32_t defaultPort,
                                             const HttpOptions& options)
{
    auto address = parseHttpAddress(server, defaultPort);
    if (!address)
        throw Error(ErrorKind::Usage, "Not a Velquora server address: \"" + std::string(server) +
                                          "\" (host, host:port, http://host:port or https://host:port)");
    auto transport = std::make_shared<HttpTransport>(std::move(*address), options);
    transport->checkHealth();
    return transport;
}

}  // namespace dvk::transport
