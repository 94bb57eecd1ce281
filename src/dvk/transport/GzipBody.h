#pragma once
// A gzipped reply inflated within the reply size limit: a few kilobytes that would inflate
// to gigabytes stop at the limit, never held whole.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dvk::transport {

enum class InflateFailure { None, TooLarge, Corrupt };

struct Inflated {
    InflateFailure failure = InflateFailure::None;
    std::string bytes;  // when failure is None
};

// A Content-Encoding naming gzip (or its old name x-gzip), blanks around it allowed.
bool isGzipEncoding(std::string_view encoding);

// One gzip member (RFC 1952) and nothing after it; more than `limit` inflated bytes is
// TooLarge. Throws std::bad_alloc when memory runs out.
Inflated inflateGzip(std::string_view gzipped, std::uint64_t limit);

// The same, its bytes given as they arrive and the inflated text handed on a piece at a time
// as it is made, so the reply is never held whole.
class GzipPieces {
public:
    explicit GzipPieces(std::uint64_t limit);
    ~GzipPieces();
    GzipPieces(const GzipPieces&) = delete;
    GzipPieces& operator=(const GzipPieces&) = delete;

    // Inflates the next bytes, each piece to take; false once the stream is corrupt, goes on
    // after its end, or grows past the limit (failure() says which). Exceptions from take, and
    // std::bad_alloc, pass through.
    bool feed(std::string_view bytes, const std::function<void(std::string_view)>& take);
    // After the last bytes: the stream must have ended exactly there.
    bool ended() const { return ended_; }
    InflateFailure failure() const { return failure_; }
    std::uint64_t inflatedBytes() const { return produced_; }

private:
    struct Stream;
    std::unique_ptr<Stream> z_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    bool ended_ = false;
    InflateFailure failure_ = InflateFailure::None;
};

}  // namespace dvk::transport
