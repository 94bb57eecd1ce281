#include "server/http/ReplyCompression.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>

#include "text/AsciiCase.h"

namespace velquora::http {

namespace {

// Level 1: XML packets shrink about as much as at the default level for a fraction of the
// processor time, and the server's workers are what many clients share.
constexpr int kLevel = 1;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The q-value of one "coding;q=x" item: 1 without one, 0 for anything unreadable.
double qualityOf(std::string_view parameters)
{
    while (!parameters.empty()) {
        const auto semicolon = parameters.find(';');
        const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
        parameters =
            semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        const auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (!dvk::text::equalsIgnoringCase(trimmed(parameter.substr(0, equals)), "q")) continue;
        const std::string_view value = trimmed(parameter.substr(equals + 1));
        double q = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), q);
        if (error != std::errc() || end != value.data() + value.size()) return 0;
        return q;
    }
    return 1;
}

// One gzip member over a reply that arrives in pieces: each piece in, what zlib has made so
// far out, and the trailer after the last.
class GzipStream {
public:
    explicit GzipStream(int level)
    {
        if (deflateInit2(&stream_, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~GzipStream() { deflateEnd(&stream_); }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    std::string add(std::string_view bytes, bool last)
    {
        std::string out;
        constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();
        int result = Z_OK;
        do {
            const auto inSlice = static_cast<uInt>(std::min(bytes.size(), kSlice));
            const bool finishing = last && inSlice == bytes.size();
            stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
            stream_.avail_in = inSlice;
            do {
                char buffer[64 * 1024];
                stream_.next_out = reinterpret_cast<Bytef*>(buffer);
                stream_.avail_out = sizeof buffer;
                result = deflate(&stream_, finishing ? Z_FINISH : Z_NO_FLUSH);
                if (result == Z_STREAM_ERROR) throw std::runtime_error("gzip could not compress a reply");
                out.append(buffer, sizeof buffer - stream_.avail_out);
            } while (stream_.avail_out == 0 || (finishing && result != Z_STREAM_END));
            bytes.remove_prefix(inSlice - stream_.avail_in);
        } while (!bytes.empty());
        return out;
    }

private:
    z_stream stream_{};
};

// The pieces of a reply made while it is sent, gzipped as one member. zlib may hold a piece
// back whole, and an empty piece would end the reply: ask for more until there is output.
std::function<std::string()> gzipPieces(std::string& first, std::function<std::string()> more)
{
    auto gzip = std::make_shared<GzipStream>(kLevel);
    first = gzip->add(first, false);
    return [gzip, more = std::move(more), ended = false]() mutable {
        std::string out;
        while (out.empty() && !ended) {
            const std::string piece = more();
            ended = piece.empty();
            out = gzip->add(piece, ended);
        }
        return out;
    };
}

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding)
{
    double gzip = -1;
    double any = -1;
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        const std::string_view item = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const auto semicolon = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semicolon));
        const std::string_view parameters =
            semicolon == std::string_view::npos ? std::string_view() : item.substr(semicolon + 1);
        if (dvk::text::equalsIgnoringCase(coding, "gzip") || dvk::text::equalsIgnoringCase(coding, "x-gzip"))
            gzip = qualityOf(parameters);
        else if (coding == "*")
            any = qualityOf(parameters);
    }
    return gzip >= 0 ? gzip > 0 : any > 0;
}

std::string gzipBytes(std::string_view bytes, int level)
{
    return GzipStream(level).add(bytes, true);
}

void compressReply(Response& response, std::string_view acceptEncoding, std::size_t above)
{
    // A reply sent in pieces is at least its first piece long, and its full size is known only
    // once it has gone: it is compressed when that first piece reaches the threshold, so a
    // threshold above the piece size leaves every pieced reply as it is.
    const bool large = response.body.size() >= above;
    if (!large || !response.contentEncoding.empty() || !acceptsGzip(acceptEncoding)) return;
    if (response.more)
        response.more = gzipPieces(response.body, std::move(response.more));
    else
        response.body = gzipBytes(response.body, kLevel);
    response.contentEncoding = "gzip";
}

}  // namespace velquora::http
