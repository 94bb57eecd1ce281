// SIGHUP on a TLS server: new connections get the pair now on disk, a connection already
// open keeps its own and its request is answered, and a pair that does not load leaves the
// old one in service.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "HttpTestClient.h"
#include "SelfSignedCertificate.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TempStore.h"

namespace {

using dvk::testsupport::SelfSignedCertificate;
using dvk::testsupport::ServerProcess;

std::string hexDigest(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return {};
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string fileFingerprint(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
    if (!file) return {};
    std::unique_ptr<X509, void (*)(X509*)> certificate(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                       &X509_free);
    return hexDigest(certificate.get());
}

// One TLS connection whose peer certificate a test can see, written to in pieces.
class TlsLink {
public:
    explicit TlsLink(int port)
        : fd_(dvk::testsupport::connectLoopback(port)), context_(SSL_CTX_new(TLS_client_method()))
    {
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        connected_ = fd_ >= 0 && SSL_connect(ssl_) == 1;
    }
    ~TlsLink()
    {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        if (fd_ >= 0) ::close(fd_);
    }
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    bool connected() const { return connected_; }
    std::string peerFingerprint() const
    {
        std::unique_ptr<X509, void (*)(X509*)> peer(SSL_get1_peer_certificate(ssl_), &X509_free);
        return hexDigest(peer.get());
    }
    bool write(const std::string& bytes)
    {
        return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }
    // Until the server closes (the requests say Connection: close) or the socket's timeout.
    std::string readAll()
    {
        std::string text;
        char buffer[4096];
        int got = 0;
        while ((got = SSL_read(ssl_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

private:
    int fd_;
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    bool connected_ = false;
};

void installPair(const SelfSignedCertificate& from, const std::string& certificate, const std::string& key)
{
    namespace fs = std::filesystem;
    fs::copy_file(from.certificate(), certificate, fs::copy_options::overwrite_existing);
    fs::copy_file(from.key(), key, fs::copy_options::overwrite_existing);
}

TEST(TlsReload, SighupServesTheNewPairAndKeepsTheOldOneWhenTheNewOneIsBad)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);
    const std::string certificate = dir.file("server.pem");
    const std::string key = dir.file("server.key");
    const SelfSignedCertificate first;
    const SelfSignedCertificate second;
    const SelfSignedCertificate third;
    installPair(first, certificate, key);
    const std::string firstPrint = fileFingerprint(first.certificate());
    const std::string secondPrint = fileFingerprint(second.certificate());
    ASSERT_FALSE(firstPrint.empty());
    ASSERT_NE(firstPrint, secondPrint);

    ServerProcess server(DVK_VLQSERVER, database, {"--tls-cert", certificate, "--tls-key", key}, true);
    {
        TlsLink link(server.port());
        ASSERT_TRUE(link.connected()) << server.log();
        EXPECT_EQ(link.peerFingerprint(), firstPrint);
    }

    // A request under way across the reload: its headers arrive in two parts around SIGHUP.
    TlsLink underWay(server.port());
    ASSERT_TRUE(underWay.connected());
    ASSERT_TRUE(underWay.write("GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n"));

    installPair(second, certificate, key);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.waitForLog("TLS certificate and key were loaded again")) << server.log();

    {
        TlsLink fresh(server.port());
        ASSERT_TRUE(fresh.connected()) << server.log();
        EXPECT_EQ(fresh.peerFingerprint(), secondPrint) << "a new connection still sees the old certificate";
    }
    ASSERT_TRUE(underWay.write("Connection: close\r\n\r\n"));
    const auto reply = dvk::testsupport::parseReply(underWay.readAll());
    ASSERT_TRUE(reply) << "the request under way was dropped\n" << server.log();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(underWay.peerFingerprint(), firstPrint);

    // A certificate that is not the key's pair: refused, said so, and the second pair stays.
    std::filesystem::copy_file(third.certificate(), certificate,
                               std::filesystem::copy_options::overwrite_existing);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.waitForLog("could not be loaded; the old one stays")) << server.log();
    TlsLink afterBad(server.port());
    ASSERT_TRUE(afterBad.connected()) << server.log();
    EXPECT_EQ(afterBad.peerFingerprint(), secondPrint);
    dvk::testsupport::HttpTestClient client(server.port(), true);
    const auto health = client.get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

// A FIFO put at the certificate's path blocked the reload in its open, and SIGTERM waited
// behind it for ever: now the reload refuses it at once, the pair in service stays, and the
// server stops when told.
TEST(TlsReload, AFifoAtTheCertificatePathNeitherBlocksTheReloadNorTheStop)
{
    dvk::testsupport::TempDir dir;
    const std::string database = dir.file("velquora.db");
    dvk::testsupport::createDemoDatabase(database);
    const std::string certificate = dir.file("server.pem");
    const std::string key = dir.file("server.key");
    const SelfSignedCertificate pair;
    installPair(pair, certificate, key);
    ServerProcess server(DVK_VLQSERVER, database, {"--tls-cert", certificate, "--tls-key", key}, true);

    std::filesystem::remove(certificate);
    ASSERT_EQ(::mkfifo(certificate.c_str(), 0600), 0);
    server.signal(SIGHUP);
    ASSERT_TRUE(server.waitForLog("could not be loaded; the old one stays")) << server.log();
    EXPECT_NE(server.log().find("not a regular file"), std::string::npos) << server.log();
    TlsLink link(server.port());
    ASSERT_TRUE(link.connected()) << server.log();
    EXPECT_EQ(link.peerFingerprint(), fileFingerprint(pair.certificate()));
    EXPECT_EQ(server.terminate(), 0) << server.log();
}

}  // namespace
