#include "dvk/transport/GzipBody.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

#include "text/AsciiCase.h"

namespace dvk::transport {

namespace {

// Deflate never gives more than about 1032 bytes for one byte in.
constexpr std::uint64_t kDeflateMostRatio = 1032;
// A gzip member ends with the CRC-32 and the inflated size modulo 2^32, little-endian.
constexpr std::size_t kTrailer = 8;
// Inflated pieces: big enough that a megabyte reply is a few dozen calls, small enough to
// stay in the cache while the taker reads them.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

std::uint32_t trailerSize(std::string_view gzipped)
{
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i)
        size |= std::uint32_t{static_cast<unsigned char>(gzipped[gzipped.size() - 4 + i])} << (8 * i);
    return size;
}

}  // namespace

bool isGzipEncoding(std::string_view encoding)
{
    while (!encoding.empty() && (encoding.front() == ' ' || encoding.front() == '\t'))
        encoding.remove_prefix(1);
    while (!encoding.empty() && (encoding.back() == ' ' || encoding.back() == '\t'))
        encoding.remove_suffix(1);
    return text::equalsIgnoringCase(encoding, "gzip") || text::equalsIgnoringCase(encoding, "x-gzip");
}

struct GzipPieces::Stream {
    Stream()
    {
        // 15 + 16: a gzip wrapper only; a bare zlib or deflate stream is not what was offered.
        if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::bad_alloc();
    }
    ~Stream() { inflateEnd(&stream); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    z_stream stream{};
    std::string out = std::string(kPiece, '\0');
};

GzipPieces::GzipPieces(std::uint64_t limit) : z_(std::make_unique<Stream>()), limit_(limit) {}

GzipPieces::~GzipPieces() = default;

bool GzipPieces::feed(std::string_view bytes, const std::function<void(std::string_view)>& take)
{
    if (failure_ != InflateFailure::None) return false;
    if (ended_) {
        // Bytes after the member's end: not one gzip member and nothing else.
        if (bytes.empty()) return true;
        failure_ = InflateFailure::Corrupt;
        return false;
    }
    constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
    z_stream& s = z_->stream;
    for (;;) {
        const auto inSlice = static_cast<uInt>(std::min(bytes.size(), kSlice));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        s.avail_in = inSlice;
        s.next_out = reinterpret_cast<Bytef*>(z_->out.data());
        s.avail_out = static_cast<uInt>(z_->out.size());
        const int result = inflate(&s, Z_NO_FLUSH);
        bytes.remove_prefix(inSlice - s.avail_in);
        const std::size_t made = z_->out.size() - s.avail_out;
        produced_ += made;
        if (produced_ > limit_) {
            failure_ = InflateFailure::TooLarge;
            return false;
        }
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && made == 0)) {
            failure_ = InflateFailure::Corrupt;
            return false;
        }
        if (made != 0) take(std::string_view(z_->out.data(), made));
        if (result == Z_STREAM_END) {
            ended_ = true;
            if (!bytes.empty()) {
                failure_ = InflateFailure::Corrupt;
                return false;
            }
            return true;
        }
        // A full piece may leave more inflated bytes waiting; otherwise, with the input all
        // taken, inflate wants the next bytes.
        if (bytes.empty() && s.avail_out != 0) return true;
    }
}

Inflated inflateGzip(std::string_view gzipped, std::uint64_t limit)
{
    constexpr std::size_t kFirst = std::size_t{64} * 1024;
    Inflated out;
    // Room for what the stream's trailer says it holds. The sender's word is only a first
    // size: never more than deflate can give for these bytes, nor past the limit. Without it,
    // packets shrink about eight times.
    const std::uint64_t guess =
        gzipped.size() >= kTrailer
            ? std::min(std::uint64_t{trailerSize(gzipped)}, std::uint64_t{kDeflateMostRatio} * gzipped.size())
            : std::uint64_t{8} * gzipped.size();
    out.bytes.reserve(static_cast<std::size_t>(std::min(limit, std::max<std::uint64_t>(kFirst, guess))));
    GzipPieces pieces(limit);
    if (!pieces.feed(gzipped, [&out](std::string_view piece) { out.bytes.append(piece); }))
        return {pieces.failure(), {}};
    if (!pieces.ended()) return {InflateFailure::Corrupt, {}};
    return out;
}

}  // namespace dvk::transport
