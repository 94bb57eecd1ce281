#pragma once
// Whose request it is, for limits, throttles and the log: the socket's peer, or, when that
// peer is a trusted proxy, the last address in X-Forwarded-For that no trusted proxy added.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquora::http {

// "ADDR" or "ADDR/BITS", IPv4 or IPv6 (an IPv4-mapped IPv6 address counts as its IPv4 one).
struct AddressRange {
    std::vector<unsigned char> bytes;  // 4 or 16
    unsigned bits = 0;
};

// nullopt for text that is not an address or a prefix length too long for it.
std::optional<AddressRange> parseAddressRange(std::string_view text);

// Whether address (a textual IP address) falls in any of the ranges; false for text that is
// not an address.
bool inRanges(std::string_view address, const std::vector<AddressRange>& ranges);

// peer: the socket's address. forwardedFor: the X-Forwarded-For values in the order they
// came, joined with commas (empty when none). From an untrusted peer the header is ignored;
// an entry that is not an address ends the walk at the address after it.
std::string clientAddress(const std::string& peer, std::string_view forwardedFor,
                          const std::vector<AddressRange>& trusted);

}  // namespace velquora::http
