#pragma once
// A certificate and key for 127.0.0.1 and localhost, made with the openssl program in a
// temporary folder: a TLS server's files, and the file its clients are told to trust.
#include <string>

#include "TempDir.h"

namespace dvk::testsupport {

class SelfSignedCertificate {
public:
    // Throws std::runtime_error with openssl's output when it cannot make them.
    SelfSignedCertificate();
    const std::string& certificate() const { return certificate_; }
    const std::string& key() const { return key_; }

private:
    TempDir dir_;
    std::string certificate_;
    std::string key_;
};

}  // namespace dvk::testsupport
