/*
 * Runs openssl once, in the constructor, to write an elliptic-curve key and a self-signed
 * certificate into the temporary folder.
 */
#include "SelfSignedCertificate.h"

#include <stdexcept>

#include "ChildProcess.h"

namespace dvk::testsupport {

SelfSignedCertificate::SelfSignedCertificate()
    : certificate_(dir_.file("cert.pem")), key_(dir_.file("key.pem"))
{
    std::string output;
    // Without -nodes openssl would ask for a passphrase; the subjectAltName is what clients match
    // the host against.
    const int status =
        runProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key_, "-out", certificate_, "-days",
                    "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                   &output);
    if (status != 0) throw std::runtime_error("openssl could not make a test certificate: " + output);
}

}  // namespace dvk::testsupport
