/*
 * Makes and verifies argon2id password hashes at one of two costs. Both operations hold a ticket
 * of a shared semaphore while libsodium works, which bounds how much memory they use at once.
 * unmatchableHash only builds text and needs no ticket.
 */
#include "server/engine/PasswordHasher.h"
#include "server/engine/Cores.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace velquora::engine {

// Holds one place at the gate for its scope, so the place is given back even when hashing throws.
class PasswordHasher::GateTicket {
public:
    explicit GateTicket(Gate& gate) : gate_(gate) { gate_.acquire(); }
    ~GateTicket() { gate_.release(); }
    GateTicket(const GateTicket&) = delete;
    GateTicket& operator=(const GateTicket&) = delete;

private:
    Gate& gate_;
};

// At least two hashes may run at once, even on a single core. Copies of a hasher share the gate
// and so the bound.
PasswordHasher::PasswordHasher(PasswordCost cost)
    : gate_(std::make_shared<Gate>(static_cast<std::ptrdiff_t>(std::max(2u, usableCores()))))
{
    // A repeated sodium_init returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("The password library cannot start");
    if (cost == PasswordCost::Minimum) {
        opsLimit_ = crypto_pwhash_OPSLIMIT_MIN;
        memLimit_ = crypto_pwhash_MEMLIMIT_MIN;
    } else {
        opsLimit_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
        memLimit_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
    }
}

std::string PasswordHasher::hash(std::string_view password) const
{
    char out[crypto_pwhash_STRBYTES];
    const GateTicket ticket(*gate_);
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit_, memLimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("The password cannot be hashed (out of memory)");
    return out;
}

namespace {

std::string base64(const unsigned char* bytes, std::size_t size)
{
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    std::string text(sodium_base64_ENCODED_LEN(size, kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, kVariant);
    // The encoded length includes the closing NUL, which must not end up inside the hash text.
    text.resize(text.find('\0'));
    return text;
}

}  // namespace

// The text names memory in KiB while memLimit_ is in bytes, so 64 MiB becomes m=65536.
std::string PasswordHasher::unmatchableHash() const
{
    // The digest length crypto_pwhash_str writes; the salt is crypto_pwhash_SALTBYTES.
    constexpr std::size_t kDigestBytes = 32;
    unsigned char salt[crypto_pwhash_SALTBYTES];
    unsigned char digest[kDigestBytes];
    randombytes_buf(salt, sizeof salt);
    randombytes_buf(digest, sizeof digest);
    // Argon2 version 1.3 (19), the only one libsodium writes.
    return std::string(crypto_pwhash_argon2id_STRPREFIX) + "v=19$m=" + std::to_string(memLimit_ / 1024) +
           ",t=" + std::to_string(opsLimit_) + ",p=1$" + base64(salt, sizeof salt) + "$" +
           base64(digest, sizeof digest);
}

bool PasswordHasher::verify(std::string_view hash, std::string_view password) const
{
    // A text too long for libsodium's format is turned away before it takes a place at the gate.
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    // A string_view need not end in NUL, which libsodium requires. The cost is read from this
    // text, so hashes made at the other cost still verify.
    std::string terminated(hash);
    const GateTicket ticket(*gate_);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velquora::engine
