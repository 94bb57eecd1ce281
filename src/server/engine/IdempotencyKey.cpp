/*
 * Checks the key a client sends with a request, settles on one when it arrives in two places, and
 * reduces a sales document to a digest for comparison. Both sources pass through the same check
 * before they are compared, so only the bare keys count.
 */
#include "server/engine/IdempotencyKey.h"

#include <algorithm>

#include "server/engine/InputText.h"
#include "server/engine/ReplyError.h"
#include "server/engine/SessionKeys.h"
#include "server/store/IsoTime.h"

namespace velquora::engine {

namespace {

bool keyCharacter(char c)
{
    return c >= '!' && c <= '~' && c != '"' && c != '\\';
}

// The fields "12" and "3" give "2:121:3", while "1" and "23" give "1:12:23"; plain joining would
// make both "123".
void appendField(std::string& out, std::string_view value)
{
    // Length first, so no two different lists of fields make the same text.
    out += std::to_string(value.size());
    out += ':';
    out += value;
}

}  // namespace

std::string checkedIdempotencyKey(std::string_view text, std::string_view source)
{
    std::string_view key = text;
    // The quotes go before the length is checked, so they do not use up the allowance. Two quotes
    // alone leave an empty key, and a single quote is kept and refused as a character below.
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"') key = key.substr(1, key.size() - 2);
    const std::string where = "The idempotency key " + std::string(source);
    if (key.empty()) throw ReplyError(Refusal::Malformed, where + " is empty");
    if (key.size() > static_cast<std::size_t>(store::kIdempotencyKeyLength))
        throw ReplyError(
            Refusal::Malformed,
            where + " is longer than " + std::to_string(store::kIdempotencyKeyLength) + " characters");
    if (!std::all_of(key.begin(), key.end(), keyCharacter))
        throw ReplyError(
            Refusal::Malformed,
            where + " '" + shownValue(key) + "' may hold only visible ASCII characters other than \" and \\");
    return std::string(key);
}

std::optional<std::string> requestIdempotencyKey(const std::optional<std::string>& header,
                                                 const std::optional<std::string>& document)
{
    std::optional<std::string> fromHeader, fromDocument;
    if (header) fromHeader = checkedIdempotencyKey(*header, "in the Idempotency-Key header");
    if (document) fromDocument = checkedIdempotencyKey(*document, "in IDEMPOTENCYKEY of ACTDATA");
    // A quoted header and an unquoted attribute holding the same key agree here, since the quotes
    // are already gone.
    if (fromHeader && fromDocument && *fromHeader != *fromDocument)
        throw ReplyError(Refusal::Malformed,
                         "The Idempotency-Key header and IDEMPOTENCYKEY of ACTDATA name different keys");
    return fromHeader ? fromHeader : fromDocument;
}

std::string documentDigest(const store::NewSalesDocument& document)
{
    std::string text;
    // The order of these fields is part of the digest, so changing it makes digests kept from
    // before stop matching.
    for (const std::string& field : {std::to_string(document.companyId), std::to_string(document.seriesId),
                                     store::formatIso(document.date), std::to_string(document.customerId),
                                     std::to_string(document.lines.size())})
        appendField(text, field);
    // Lines are taken in document order: the same lines in another order give another digest.
    for (const store::NewSalesLine& line : document.lines) {
        appendField(text, std::to_string(line.itemId));
        appendField(text, line.quantity.text());
        appendField(text, line.price.text());
    }
    return sessionDigest(text);
}

}  // namespace velquora::engine
