#include "server/engine/PasswordHasher.h"

#include <sodium.h>

#include <stdexcept>

namespace velquora::engine {

PasswordHasher::PasswordHasher(PasswordCost cost)
{
    if (sodium_init() < 0)
        throw std::runtime_error("The password library cannot start");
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
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), opsLimit_, memLimit_,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("The password cannot be hashed (out of memory)");
    return out;
}

bool PasswordHasher::verify(std::string_view hash, std::string_view password) const
{
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    std::string terminated(hash);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velquora::engine
