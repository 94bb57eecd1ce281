#pragma once
// The command documents, byte for byte: ANSI text, CR LF between lines, none after the last.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dvk::channel {

std::string buildGenParamsCommand(std::string_view user, std::string_view password);
std::string buildNewRecCommand(std::string_view user, std::string_view password);
// A session for the user (the password itself), and the end of one (its key as the password).
std::string buildSessionCommand(std::string_view user, std::string_view password);
std::string buildEndSessionCommand(std::string_view user, std::string_view key);

struct InsertValues {
    std::string user;
    std::string password;
    int32_t seriesId = 0;
    std::string documentDate;  // the field's text form
    int32_t customerId = 0;
    int32_t itemId = 0;
    std::string quantity;  // text form
    std::string price;     // text form
};
std::string buildInsertCommand(const InsertValues& values);

// An order of any number of lines, optionally with an idempotency key (IDEMPOTENCYKEY of
// ACTDATA, written only when not empty). With one line and no key, the same text as
// buildInsertCommand.
struct OrderLine {
    int32_t itemId = 0;
    std::string quantity;  // text form
    std::string price;     // text form
};
struct OrderValues {
    std::string user;
    std::string password;
    int32_t seriesId = 0;
    std::string documentDate;
    int32_t customerId = 0;
    std::vector<OrderLine> lines;
    std::string idempotencyKey;
};
std::string buildOrderCommand(const OrderValues& values);

// The document with IDEMPOTENCYKEY="key" (escaped) added to its ACTDATA element, every other
// byte as it was; unchanged when ACTDATA names that key already. Throws dvk::Error (Usage)
// when the document is no command with one ACTDATA, or its ACTDATA names another key.
std::string withIdempotencyKey(std::string_view document, std::string_view key);

// & < > " ' as entities; everything else unchanged.
std::string escapeAttribute(std::string_view value);

}  // namespace dvk::channel
