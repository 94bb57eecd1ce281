#include "dvk/transport/GzipBody.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace dvk::transport {

namespace {

class InflateStream {
public:
    InflateStream()
    {
        // 15 + 16: a gzip wrapper only; a bare zlib or deflate stream is not what was offered.
        if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::bad_alloc();
    }
    ~InflateStream() { inflateEnd(&stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    z_stream stream{};
};

// Deflate never gives more than about 1032 bytes for one byte in.
constexpr std::uint64_t kDeflateMostRatio = 1032;
// A gzip member ends with the CRC-32 and the inflated size modulo 2^32, little-endian.
constexpr std::size_t kTrailer = 8;

std::uint32_t trailerSize(std::string_view gzipped)
{
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i)
        size |= std::uint32_t{static_cast<unsigned char>(gzipped[gzipped.size() - 4 + i])} << (8 * i);
    return size;
}

}  // namespace

Inflated inflateGzip(std::string_view gzipped, std::uint64_t limit)
{
    constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
    constexpr std::size_t kFirst = std::size_t{64} * 1024;
    InflateStream z;
    Inflated out;
    // Room for what the stream's trailer says it holds, and one byte more so the end is seen
    // without regrowing. The sender's word is only a first size: never more than deflate can
    // give for these bytes, nor past the limit. Without it, packets shrink about eight times.
    const std::uint64_t guess = gzipped.size() >= kTrailer
                                    ? std::min(std::uint64_t{trailerSize(gzipped)} + 1,
                                               std::uint64_t{kDeflateMostRatio} * gzipped.size())
                                    : std::uint64_t{8} * gzipped.size();
    std::size_t capacity =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::max<std::uint64_t>(kFirst, guess)));
    out.bytes.resize(capacity);
    std::size_t produced = 0;
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
    std::size_t inLeft = gzipped.size();
    for (;;) {
        if (produced == capacity) {
            if (produced > limit) return {InflateFailure::TooLarge, {}};
            capacity =
                static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, std::uint64_t{2} * capacity));
            out.bytes.resize(capacity);
        }
        const auto inSlice = static_cast<uInt>(std::min(inLeft, kSlice));
        const auto outSlice = static_cast<uInt>(std::min(capacity - produced, kSlice));
        z.stream.avail_in = inSlice;
        z.stream.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + produced);
        z.stream.avail_out = outSlice;
        const int result = inflate(&z.stream, Z_NO_FLUSH);
        inLeft -= inSlice - z.stream.avail_in;
        produced += outSlice - z.stream.avail_out;
        if (produced > limit) return {InflateFailure::TooLarge, {}};
        if (result == Z_STREAM_END) break;
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        // Z_BUF_ERROR with output room left means the input ended before the stream did.
        const bool stuck = result == Z_BUF_ERROR && produced < capacity;
        if ((result != Z_OK && result != Z_BUF_ERROR) || stuck) return {InflateFailure::Corrupt, {}};
    }
    if (inLeft != 0) return {InflateFailure::Corrupt, {}};
    out.bytes.resize(produced);
    return out;
}

}  // namespace dvk::transport
