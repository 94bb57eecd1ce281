#pragma once
// Password hashes: argon2id through libsodium, in its self-describing text form.
#include <string>
#include <string_view>

#include "server/engine/Engine.h"

namespace velquora::engine {

class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost);
    // Throws std::runtime_error when the hash cannot be made (out of memory).
    std::string hash(std::string_view password) const;
    // False for a wrong password and for a hash text that is not one of ours.
    bool verify(std::string_view hash, std::string_view password) const;

private:
    unsigned long long opsLimit_;
    std::size_t memLimit_;
};

}  // namespace velquora::engine
