#pragma once
// Values as a packet writes them: locale-free numbers with '.', yyyymmdd dates,
// hh:nn:ssmmm times, TRUE/FALSE, base64 blobs. Parsers return nullopt for bad text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/DateTime.h"

namespace dvk::clientdata::packet {

std::optional<int64_t> parseSigned(std::string_view text);
std::optional<uint64_t> parseUnsigned(std::string_view text);
std::optional<double> parseDouble(std::string_view text);  // finite only
bool isDecimalText(std::string_view text);                 // [-]digits[.digits]
std::optional<bool> parseBoolean(std::string_view text);
std::optional<text::DateTime> parseDate(std::string_view text);
std::optional<text::DateTime> parseTime(std::string_view text);
std::optional<text::DateTime> parseDateTime(std::string_view text);
std::optional<std::string> decodeBase64(std::string_view text);

void appendDouble(std::string& out, double value);  // shortest text that reads back exactly
// False when the date is outside years 1..9999 and has no packet form.
bool appendDate(std::string& out, const text::DateTime& value);
void appendTime(std::string& out, const text::DateTime& value);
bool appendDateTime(std::string& out, const text::DateTime& value);  // midnight: the date alone
void appendBase64(std::string& out, std::string_view bytes);

}  // namespace dvk::clientdata::packet
