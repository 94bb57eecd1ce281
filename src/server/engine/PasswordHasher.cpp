#include "server/engine/PasswordHasher.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace velquora::engine {

class PasswordHasher::GateTicket {
public:
    explicit GateTicket(Gate& gate) : gate_(gate) { gate_.acquire(); }
    ~GateTicket() { gate_.release(); }
    GateTicket(const GateTicket&) = delete;
    GateTicket& operator=(const GateTicket&) = delete;

private:
    Gate& gate_;
};

PasswordHasher::PasswordHasher(PasswordCost cost)
    : gate_(std::make_shared<Gate>(
          static_cast<std::ptrdiff_t>(std::max(2u, std::thread::hardware_concurrency()))))
{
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

bool PasswordHasher::verify(std::string_view hash, std::string_view password) const
{
    if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
    std::string terminated(hash);
    const GateTicket ticket(*gate_);
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace velquora::engine
