/*
 * Creates a database's tables, with demo companies if asked, and adds users or changes their
 * passwords. Input is checked before the store is written to, and a failed check throws
 * std::runtime_error.
 */
#include "server/engine/Setup.h"

#include <stdexcept>

#include "text/Utf.h"

namespace velquora::engine {

namespace {

constexpr std::size_t kLongestUserName = 65;

void checkUserName(std::string_view name)
{
    if (name.empty()) throw std::runtime_error("A user name must not be empty");
    if (!dvk::text::isValidUtf8(name)) throw std::runtime_error("A user name must be UTF-8 text");
    // Counts UTF-16 units, so a character beyond U+FFFF takes two: 32 of them fit (64), 33 do not
    // (66). The conversion comes after the UTF-8 check.
    if (dvk::text::utf8ToUtf16(name).size() > kLongestUserName)
        throw std::runtime_error("A user name has at most " + std::to_string(kLongestUserName) +
                                 " characters");
    // Going byte by byte is enough, since bytes of longer UTF-8 sequences are 0x80 or above. The
    // cast keeps those from being negative where char is signed.
    for (char ch : name)
        if (auto c = static_cast<unsigned char>(ch); c < 0x20 || c == 0x7F)
            throw std::runtime_error("A user name must not hold control characters");
    if (name.front() == ' ' || name.back() == ' ')
        throw std::runtime_error("A user name must not start or end with a space");
}

void checkPassword(std::string_view password)
{
    if (password.empty()) throw std::runtime_error("The password must not be empty");
}

}  // namespace

bool createDatabase(store::Store& store, const DatabaseSetup& setup)
{
    // Hash only when the tables are missing: hashing is slow on purpose.
    if (store.hasSchema()) return false;
    std::vector<store::DemoCompany> seed;
    if (setup.demoData) {
        const PasswordHasher hasher(setup.passwordCost);
        seed = demoCompanies(setup.volumes, [&] { return hasher.hash(setup.demoPassword); });
    }
    // Without demo data the seed is empty, and only the tables are asked for.
    return store.createSchema(seed);
}

void addUser(store::Store& store, const PasswordHasher& hasher, std::string_view name, int32_t companyId,
             std::string_view password)
{
    checkUserName(name);
    checkPassword(password);
    if (!store.findCompany(companyId))
        throw std::runtime_error("There is no company " + std::to_string(companyId));
    // Both lookups come before the slow hash, so a refused user costs none.
    if (store.findUser(name)) throw std::runtime_error("The user " + std::string(name) + " already exists");
    store.addUser(store::User{std::string(name), companyId, hasher.hash(password)});
}

void changePassword(store::Store& store, const PasswordHasher& hasher, std::string_view name,
                    std::string_view password)
{
    checkPassword(password);
    // The hash is made before the name is looked up, so an unknown user costs one too.
    if (!store.setPasswordHash(name, hasher.hash(password)))
        throw std::runtime_error("There is no user " + std::string(name));
}

}  // namespace velquora::engine
