#pragma once
// Idempotency keys: what a client may send as one (the Idempotency-Key header or the
// IDEMPOTENCYKEY attribute of ACTDATA), and the digest that tells one document from another.
#include <optional>
#include <string>
#include <string_view>

#include "server/store/Store.h"

namespace velquora::engine {

// 1 to store::kIdempotencyKeyLength characters, each visible ASCII (! to ~) other than '"'
// and '\'. A header value may also be one such key in double quotes (the header's
// structured-field form); the quotes are not part of the key.
// Throws ReplyError (malformed_command) naming what is wrong with it.
std::string checkedIdempotencyKey(std::string_view text, std::string_view source);

// The request's key: the header's, the document's, or both when they agree. Either may be
// absent (nullopt); both present and different is refused.
std::optional<std::string> requestIdempotencyKey(const std::optional<std::string>& header,
                                                 const std::optional<std::string>& document);

// Hex SHA-256 of what the document asks for (company, series, date, customer, lines), not of
// its text or credentials: the same order sent again, however written, has the same digest.
std::string documentDigest(const store::NewSalesDocument& document);

}  // namespace velquora::engine
