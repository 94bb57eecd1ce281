#pragma once
// Password hashes: argon2id through libsodium, in its self-describing text form.
#include <memory>
#include <semaphore>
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
    // A hash text in hash()'s form and cost that no password matches (random salt and digest),
    // made without hashing: verifying against it costs what verifying a real one does.
    std::string unmatchableHash() const;

private:
    using Gate = std::counting_semaphore<>;
    // Each hash holds tens of MiB for its whole run: a flood of logins on every worker
    // thread must queue here instead of exhausting memory.
    class GateTicket;

    unsigned long long opsLimit_;
    std::size_t memLimit_;
    std::shared_ptr<Gate> gate_;
};

}  // namespace velquora::engine
