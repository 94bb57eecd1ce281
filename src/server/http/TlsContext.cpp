/*
 * Builds a server-side TLS context from a certificate chain and a private key on disk, and
 * replaces it on request. The constructor and reload() both go through load(), which reads the two
 * files with pemFile(), hands their bytes to OpenSSL and throws when the pair cannot be used. The
 * result is held by a shared_ptr guarded by mutex_: current() copies the pointer out, so a caller
 * keeps the context it took while reload() puts another in its place.
 */
#include "server/http/TlsContext.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include <openssl/crypto.h>

#include "server/engine/RegularFile.h"

namespace velquora::http {

namespace {

// A certificate chain or key is a few kilobytes; this leaves room for long chains.
constexpr std::size_t kLargestPemFile = std::size_t{1} << 20;

// Read here, not by OpenSSL: a FIFO or device at the path must neither block the reload (and
// the SIGTERM waiting behind it) nor fill memory.
std::string pemFile(const std::string& path, const char* what)
{
    using Outcome = engine::RegularFile::Outcome;
    engine::RegularFile file = engine::readRegularFile(path, kLargestPemFile);
    switch (file.outcome) {
        case Outcome::Read: return std::move(file.bytes);
        case Outcome::Missing: throw std::runtime_error(std::string("There is no TLS ") + what + " " + path);
        case Outcome::NotRegular:
            throw std::runtime_error(std::string("The TLS ") + what + " " + path +
                                     " is not a regular file (a FIFO or a device?)");
        case Outcome::TooLarge:
            throw std::runtime_error(std::string("The TLS ") + what + " " + path + " is larger than 1 MiB");
        // Leaves the switch for the throw below, which adds the reason the read reported.
        case Outcome::Failed: break;
    }
    throw std::runtime_error(std::string("Cannot read the TLS ") + what + " " + path + ": " + file.reason);
}

std::shared_ptr<boost::asio::ssl::context> load(const TlsFiles& files)
{
    namespace ssl = boost::asio::ssl;
    std::string certificate;
    std::string key;
    try {
        certificate = pemFile(files.certificate, "certificate");
        key = pemFile(files.privateKey, "key");
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Cannot use the TLS certificate " + files.certificate + " with the key " +
                                 files.privateKey + ": " + e.what());
    }
    // The private key's bytes do not stay behind in freed memory.
    struct Wipe {
        // A reference, so the destructor clears key itself and not a copy, on return and on a
        // throw alike. key is declared earlier and therefore outlives wipe.
        std::string& bytes;
        ~Wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } wipe{key};
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    // With these versions off, TLS 1.2 is the oldest a client can negotiate.
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code error;
    // The chain, the key and the pair check share one error: each step runs only if those before
    // it succeeded, and a failure in any ends in the throw below.
    context->use_certificate_chain(boost::asio::buffer(certificate), error);
    if (!error) context->use_private_key(boost::asio::buffer(key), ssl::context::pem, error);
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
    // The certificate pointer below is borrowed from the context, so this copy keeps it valid even
    // if a reload() swaps context_ meanwhile.
    const auto context = current();
    const X509* certificate = SSL_CTX_get0_certificate(context->native_handle());
    if (certificate == nullptr) return 0;
    std::tm when{};
    // 0 stands for "no expiry known": no certificate, or a date that does not convert. The fields
    // come out in UTC, hence timegm and not mktime.
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &when) != 1) return 0;
    return static_cast<std::int64_t>(timegm(&when));
}

// load() reads files_, not the moved-from parameter; this relies on files_ being declared before
// context_.
TlsContext::TlsContext(TlsFiles files) : files_(std::move(files)), context_(load(files_)) {}

std::shared_ptr<boost::asio::ssl::context> TlsContext::current() const
{
    std::lock_guard lock(mutex_);
    return context_;
}

void TlsContext::reload(const std::optional<TlsFiles>& files)
{
    TlsFiles next = files ? *files : files_;
    // Loaded before the lock is taken, so current() does not wait for file reads, and a throw here
    // comes before either member has changed.
    auto fresh = load(next);
    std::lock_guard lock(mutex_);
    files_ = std::move(next);
    context_ = std::move(fresh);
}

}  // namespace velquora::http
