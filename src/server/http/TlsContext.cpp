#include "server/http/TlsContext.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <stdexcept>

namespace velquora::http {

namespace {

std::shared_ptr<boost::asio::ssl::context> load(const TlsFiles& files)
{
    namespace ssl = boost::asio::ssl;
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code error;
    context->use_certificate_chain_file(files.certificate, error);
    if (!error) context->use_private_key_file(files.privateKey, ssl::context::pem, error);
    if (!error && SSL_CTX_check_private_key(context->native_handle()) != 1)
        error = boost::asio::error::invalid_argument;
    if (error)
        throw std::runtime_error("Cannot use the TLS certificate " + files.certificate + " with the key " +
                                 files.privateKey + " (missing, unreadable, not PEM, or not a pair)");
    return context;
}

}  // namespace

std::int64_t TlsContext::notAfter() const
{
    const auto context = current();
    const X509* certificate = SSL_CTX_get0_certificate(context->native_handle());
    if (certificate == nullptr) return 0;
    std::tm when{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &when) != 1) return 0;
    return static_cast<std::int64_t>(timegm(&when));
}

TlsContext::TlsContext(TlsFiles files) : files_(std::move(files)), context_(load(files_)) {}

std::shared_ptr<boost::asio::ssl::context> TlsContext::current() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

void TlsContext::reload(const std::optional<TlsFiles>& files)
{
    TlsFiles next = files ? *files : files_;
    auto fresh = load(next);
    std::lock_guard lock(mutex_);
    files_ = std::move(next);
    context_ = std::move(fresh);
}

}  // namespace velquora::http
