/*
 * Decides which address a request is counted under and matches addresses against CIDR ranges. Text
 * is first turned into 4 or 16 raw bytes, and ranges and addresses are compared only in that form.
 * clientAddress walks the forwarded header from its right end for as long as the entries lie in
 * trusted ranges. The functions share no state.
 */
#include "server/http/ClientAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace velquora::http {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The address's bytes, an IPv4-mapped IPv6 address as its 4 IPv4 bytes.
std::optional<std::vector<unsigned char>> addressBytes(std::string_view text)
{
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    std::array<unsigned char, 16> raw{};
    if (inet_pton(AF_INET, copy.c_str(), raw.data()) == 1)
        return std::vector<unsigned char>(raw.begin(), raw.begin() + 4);
    if (inet_pton(AF_INET6, copy.c_str(), raw.data()) != 1) return std::nullopt;
    // An address with this 12-byte prefix is cut down to its last 4 bytes, so it matches IPv4
    // ranges and not IPv6 ones.
    static constexpr std::array<unsigned char, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(kMapped.begin(), kMapped.end(), raw.begin()))
        return std::vector<unsigned char>(raw.begin() + 12, raw.end());
    return std::vector<unsigned char>(raw.begin(), raw.end());
}

// One spelling per address, so "::ffff:10.0.0.1" and "10.0.0.1" share one allowance.
std::string addressText(const std::vector<unsigned char>& bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

bool contains(const AddressRange& range, const std::vector<unsigned char>& address)
{
    if (address.size() != range.bytes.size()) return false;
    unsigned left = range.bits;
    for (std::size_t i = 0; i < address.size() && left > 0; ++i) {
        const unsigned take = std::min(left, 8u);
        const auto mask = static_cast<unsigned char>(0xff << (8 - take));
        if ((address[i] & mask) != (range.bytes[i] & mask)) return false;
        left -= take;
    }
    return true;
}

bool inRanges(const std::vector<unsigned char>& address, const std::vector<AddressRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const AddressRange& range) { return contains(range, address); });
}

}  // namespace

// A bare address gets its full length, 32 or 128 bits. Bits set beyond the prefix are kept, since
// contains() masks both sides.
std::optional<AddressRange> parseAddressRange(std::string_view text)
{
    const auto slash = text.find('/');
    auto bytes = addressBytes(text.substr(0, slash));
    if (!bytes) return std::nullopt;
    AddressRange range{std::move(*bytes), 0};
    const unsigned most = static_cast<unsigned>(range.bytes.size() * 8);
    range.bits = most;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        unsigned bits = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || bits > most)
            return std::nullopt;
        range.bits = bits;
    }
    return range;
}

bool inRanges(std::string_view address, const std::vector<AddressRange>& ranges)
{
    const auto bytes = addressBytes(address);
    return bytes && inRanges(*bytes, ranges);
}

std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<AddressRange>& trusted)
{
    if (forwardedFor.empty() || !inRanges(std::string_view(peer), trusted)) return peer;
    // Right to left: each trusted proxy appended the address it got the request from, so the
    // first address from the right that is not one of them is where the request came from.
    std::string client = peer;
    std::string_view rest = forwardedFor;
    while (!rest.empty()) {
        const auto comma = rest.rfind(',');
        const std::string_view entry =
            trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        const auto bytes = addressBytes(entry);
        if (!bytes) break;  // not an address: whoever wrote it is not to be believed further left
        // Set before the trust check, so a break at the next entry still leaves the last good
        // address.
        client = addressText(*bytes);
        if (!inRanges(*bytes, trusted)) break;
    }
    return client;
}

}  // namespace velquora::http
