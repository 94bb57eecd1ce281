#pragma once
// A gzipped reply inflated within the reply size limit: a few kilobytes that would inflate
// to gigabytes stop at the limit, never held whole.
#include <cstdint>
#include <string>
#include <string_view>

namespace dvk::transport {

enum class InflateFailure { None, TooLarge, Corrupt };

struct Inflated {
    InflateFailure failure = InflateFailure::None;
    std::string bytes;  // when failure is None
};

// One gzip member (RFC 1952) and nothing after it; more than `limit` inflated bytes is
// TooLarge. Throws std::bad_alloc when memory runs out.
Inflated inflateGzip(std::string_view gzipped, std::uint64_t limit);

}  // namespace dvk::transport
