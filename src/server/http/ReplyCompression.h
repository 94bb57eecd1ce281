#pragma once
// Large replies travel gzipped to clients that offer it: a 100,000-row packet shrinks several
// times, which is most of a lookup's time on an office link.
#include <cstddef>
#include <string>
#include <string_view>

#include "server/http/HttpServer.h"

namespace velquora::http {

// True when an Accept-Encoding header value takes gzip: named with a q-value above 0, or
// covered by "*" when gzip is not named at all.
bool acceptsGzip(std::string_view acceptEncoding);

// The gzip member (RFC 1952) of bytes at the given zlib level (1 fastest .. 9 smallest).
// Throws std::bad_alloc when zlib runs out of memory.
std::string gzipBytes(std::string_view bytes, int level);

// Compresses the body in place and says so in contentEncoding, when the client offered gzip
// and the body (for a reply in pieces, its first piece) is at least `above` bytes; pieces are
// gzipped one by one as one stream. Leaves every other reply as it is.
void compressReply(Response& response, std::string_view acceptEncoding, std::size_t above);

}  // namespace velquora::http
