/*
 * Maps PostgreSQL type oids to column kinds, and the text of a result field to a typed value. The
 * two entry points switch over the same oids but share no state, so a type added to one usually
 * needs its case in the other. Numbers and times go through readers that return nothing for text
 * they cannot take, and valueOf then hands back the text itself.
 */
#include "server/store/postgres/ResultValues.h"

#include <charconv>
#include <string>

#include "server/store/IsoTime.h"

namespace velquora::store::postgres {

namespace {

// Type oids of pg_type; fixed since the system catalogs were created.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kFloat4 = 700,
    kFloat8 = 701,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kNumeric = 1700,
};

// The variable-length header PostgreSQL counts in a character type's modifier.
constexpr int kVarHeader = 4;

// "2024-03-15 10:00:00.5+02": date and time through the shared ISO reader, then up to
// six fraction digits (milliseconds kept) and an offset (the session's zone is meant).
std::optional<Timestamp> timestampOf(std::string_view text)
{
    // Length of "2024-03-15 10:00:00"; text no longer than this, such as a plain date, has no
    // fraction or offset and goes to parseIso whole.
    constexpr std::size_t kDateTime = 19;
    if (text.size() <= kDateTime) return parseIso(text);
    auto t = parseIso(text.substr(0, kDateTime));
    if (!t) return std::nullopt;
    std::size_t at = kDateTime;
    if (text[at] == '.') {
        int millis = 0, digits = 0;
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
            if (digits < 3) millis = millis * 10 + (text[at] - '0');
        if (digits == 0) return std::nullopt;
        // Pads a short fraction to milliseconds: ".5" reads as 5 and becomes 500, while ".123456"
        // has already stopped at 123, cut rather than rounded.
        for (int d = digits; d < 3; ++d) millis *= 10;
        t->millisecond = millis;
    }
    // After the seconds or fraction only an offset may follow; its sign is checked but its hours
    // are not applied to the time.
    if (at < text.size() && text[at] != '+' && text[at] != '-') return std::nullopt;
    return t;
}

template <class Number>
std::optional<Number> numberOf(std::string_view text)
{
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be consumed, so a number with anything after it is refused instead of
    // being cut short.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Column columnOf(Oid type, int modifier)
{
    switch (type) {
        case kInt2:
        case kInt4: return Column{"", ColumnKind::Int32, 0};
        case kInt8: return Column{"", ColumnKind::Unknown, 0};
        // An oid is an unsigned 32-bit number, so its upper half would not fit Int32.
        case kOid: return Column{"", ColumnKind::Int64, 0};
        case kFloat4:
        case kFloat8:
        case kNumeric: return Column{"", ColumnKind::Double, 0};
        case kBool: return Column{"", ColumnKind::Boolean, 0};
        case kDate: return Column{"", ColumnKind::Date, 0};
        case kTimestamp:
        case kTimestampTz: return Column{"", ColumnKind::DateTime, 0};
        case kBytea: return Column{"", ColumnKind::Bytes, 0};
        case kVarchar:
        // The modifier is n plus the header: VARCHAR(20) arrives as 24 and gives 20. Without a
        // length the modifier is -1, which gives 0.
        case kBpchar: return Column{"", ColumnKind::Text, modifier > kVarHeader ? modifier - kVarHeader : 0};
        case kText: return Column{"", ColumnKind::Text, 0};
        default: return Column{"", ColumnKind::Unknown, 0};
    }
}

Value valueOf(Oid type, std::string_view text)
{
    switch (type) {
        case kInt2:
        case kInt4:
        case kInt8:
        case kOid:
            if (auto n = numberOf<int64_t>(text)) return *n;
            break;
        case kFloat4:
        case kFloat8:
        case kNumeric:
            if (auto d = numberOf<double>(text)) return *d;
            break;
        case kBool:
            // PostgreSQL writes booleans as "t" and "f"; they become the integers 1 and 0.
            if (text == "t" || text == "f") return static_cast<int64_t>(text == "t");
            break;
        case kDate:
        case kTimestamp:
        case kTimestampTz:
            if (auto t = timestampOf(text)) return *t;
            break;
        default: break;
    }
    return std::string(text);
}

}  // namespace velquora::store::postgres
