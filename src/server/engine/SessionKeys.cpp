/*
 * Makes session keys from random bytes, recognizes text of their form, and digests text to hex.
 * Maker and recognizer share the prefix and length constants, so a change to the key's form must
 * fit both.
 */
#include "server/engine/SessionKeys.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace velquora::engine {

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr int kBase64 = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
// libsodium's length includes the closing zero byte, hence the 1 taken off: 32 bytes encode to 43
// characters.
constexpr std::size_t kEncodedChars = sodium_base64_ENCODED_LEN(kKeyBytes, kBase64) - 1;

bool isBase64Url(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// Judges the form alone; a password of the same shape passes too.
bool looksLikeSessionKey(std::string_view text)
{
    if (!text.starts_with(kSessionKeyPrefix)) return false;
    const std::string_view rest = text.substr(kSessionKeyPrefix.size());
    return rest.size() == kEncodedChars && std::all_of(rest.begin(), rest.end(), isBase64Url);
}

std::string newSessionKey()
{
    // A repeated call returns 1, which is no failure, so each new key may call it.
    if (sodium_init() < 0) throw std::runtime_error("The random number source cannot start");
    std::array<unsigned char, kKeyBytes> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    // One byte more than the key, for the zero that sodium_bin2base64 writes; the resize below
    // removes it.
    std::string encoded(kEncodedChars + 1, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), bytes.data(), bytes.size(), kBase64);
    sodium_memzero(bytes.data(), bytes.size());
    encoded.resize(kEncodedChars);
    return std::string(kSessionKeyPrefix) + encoded;
}

std::string sessionDigest(std::string_view text)
{
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::string hex(digest.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    hex.resize(digest.size() * 2);
    return hex;
}

}  // namespace velquora::engine
