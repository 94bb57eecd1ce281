/*
 * Converts between the types callers ask for and the form each field keeps in the RowStore. Every
 * read and write switches on the field's class, then takes the stored value directly, converts it,
 * or throws an Error naming the problem. Numbers pass through shared range and rounding checks,
 * dates through checkedDateTime(), and text through storeText(), so limits hold whichever setter
 * is used. Readers do not test for null; Field and ClientDataSet do that before calling them.
 */
#include "clientdata/FieldValues.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "clientdata/FieldTraits.h"
#include "text/AsciiCase.h"
#include "text/Blanks.h"
#include "text/Error.h"
#include "text/ValueText.h"

namespace dvk::clientdata {

namespace {

// 24 * 60 * 60 * 1000. A valid time of day runs from 0 to 86,399,999, which fits int32_t easily.
constexpr int32_t kMsecsPerDay = 86'400'000;

// Being noreturn, it can end a branch of a function that must return a value. Unlike
// ClientDataSet::fail(), it adds no table name.
[[noreturn]] void fail(const std::string& message)
{
    throw Error(ErrorKind::Platform, message);
}

[[noreturn]] void accessError(const FieldDef& def, std::string_view asType)
{
    fail("Cannot access field '" + def.name + "' as type " + std::string(asType));
}

// Does not depend on the locale. The longest 64-bit values, such as 18446744073709551615 or
// -9223372036854775808, take 20 characters, so the buffer cannot be too small.
template <typename T>
std::string decimal(T value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

// For UInt64 the upper limit comes from the unsigned type, because IntegerRange can only hold
// values up to INT64_MAX. Writing 300 to a UInt8 field reports a range of 0 to 255.
[[noreturn]] void rangeError(const FieldDef& def, std::string_view value)
{
    IntegerRange range = integerRange(def.type);
    std::string max =
        def.type == FieldType::UInt64 ? decimal(std::numeric_limits<uint64_t>::max()) : decimal(range.max);
    fail(std::string(value) + " is not a valid value for field '" + def.name + "'. The allowed range is " +
         decimal(range.min) + " to " + max);
}

// Decimal text with an optional sign; nullopt for anything else or out of 64 bits.
std::optional<int64_t> parseIntegerText(std::string_view text)
{
    std::string_view s = text::trimBlanks(text);
    // from_chars accepts a leading minus but no plus, so the plus is taken off first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "12a" stops at the letter and "1.0" at the point, and both
    // are refused.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// Takes only the two words, in any case and with blanks around them; "1" or "yes" give nullopt.
std::optional<bool> parseBooleanText(std::string_view text)
{
    std::string_view s = text::trimBlanks(text);
    if (text::equalsIgnoringCase(s, "true")) {
        return true;
    }
    if (text::equalsIgnoringCase(s, "false")) {
        return false;
    }
    return std::nullopt;
}

// Meant for the text a Decimal field keeps, which uses '.' in every locale. Text that does not
// start with a number gives 0, not an error.
double decimalTextToDouble(std::string_view text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// With the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The result is only sure to fit
// 64 bits; storeInteger() checks the narrower range of the field.
int64_t roundToInteger(const FieldDef& def, double value)
{
    double rounded = std::nearbyint(value);  // ties to even, as the platform rounds
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        rangeError(def, text::formatFloat(value, text::FormatSettings::invariant()));
    }
    return static_cast<int64_t>(rounded);
}

void storeInteger(const Cell& cell, RowStore& rows, int64_t value)
{
    IntegerRange range = integerRange(cell.def.type);
    if (value < range.min || value > range.max) {
        rangeError(cell.def, decimal(value));
    }
    if (fieldClass(cell.def.type) == FieldClass::UnsignedInt) {
        // The range check above starts at 0 for unsigned types, so no negative value reaches this
        // cast.
        rows.setUInt(cell.row, cell.column, static_cast<uint64_t>(value));
    } else {
        rows.setInt(cell.row, cell.column, value);
    }
}

// Longer text is cut without an error: "ABCDEF" in a field of size 4 is stored as "ABCD". Memo and
// Binary values and fields of size 0 are kept whole.
void storeText(const Cell& cell, RowStore& rows, std::string_view text)
{
    // Text fields hold at most `size` characters (one byte each in the ANSI code page).
    if (fieldClass(cell.def.type) == FieldClass::Text && cell.def.size > 0 &&
        text.size() > static_cast<size_t>(cell.def.size)) {
        text = text.substr(0, static_cast<size_t>(cell.def.size));
    }
    rows.setBytes(cell.row, cell.column, text);
}

// Exact decimal text for a double, never in exponent form: what a BCD field keeps.
std::string plainDecimal(const FieldDef& def, double value)
{
    // Infinity and NaN have no decimal digits, so a Decimal field cannot hold them.
    if (!std::isfinite(value)) {
        fail(text::formatFloat(value, text::FormatSettings::invariant()) +
             " is not a valid value for field '" + def.name + "'");
    }
    // Fixed notation can be long: the largest double has 309 digits before the point, and tiny
    // ones need over 320 characters. Without a precision, to_chars writes the fewest digits that
    // read back as the same double, so 0.1 stays "0.1".
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, end);
}

// The user's decimal text for a BCD field as the field keeps it ('.' separator, no blanks).
std::string decimalFromUserText(const FieldDef& def, std::string_view text, const text::FormatSettings& fs)
{
    // Parsed first only to check the text. The double is not what gets stored unless the copying
    // below has to give up.
    std::optional<double> value = text::parseFloat(text, fs);
    if (!value) {
        fail(text::invalidFloatMessage(text, def.name));
    }
    // Copies the typed digits and does not go through the double, which holds only about 15 to 17
    // significant digits. With ',' as separator, "-1234567890,1234567890" is kept as
    // "-1234567890.1234567890".
    std::string_view s = text::trimBlanks(text);
    std::string exact;
    bool digits = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            exact += c;
            digits = true;
        } else if (c == fs.decimalSeparator) {
            exact += '.';
        } else if ((c == '-' || c == '+') && i == 0) {
            // A plus is dropped, since from_chars in decimalTextToDouble() would not read past it.
            if (c == '-') {
                exact += c;
            }
        } else {
            // For "1e3" the loop stops at the letter, and the parsed 1000 is stored as "1000".
            return plainDecimal(def, *value);  // exponent form: keep the parsed value
        }
    }
    return digits ? exact : plainDecimal(def, *value);
}

// The last step before a date value is stored. Date fields lose their time and Time fields their
// day, so equal dates or times are stored equal however they were written.
text::DateTime checkedDateTime(const FieldDef& def, const text::DateTime& value)
{
    if (value.msecs < 0 || value.msecs >= kMsecsPerDay) {
        fail("Invalid time of day for field '" + def.name + "'");
    }
    switch (def.type) {
        case FieldType::Date: return {value.days, 0};
        case FieldType::Time: return {0, value.msecs};
        default: return value;
    }
}

// The time of day in the user's long time format. The text module formats whole
// date-times, so the time is what follows the date of day zero.
std::string timeText(int32_t msecs, const text::FormatSettings& fs)
{
    const std::string dateOnly = text::formatDateTime({0, 0}, fs);
    // Midnight would print no time at all; format one millisecond and put the zero back.
    std::string full = text::formatDateTime({0, msecs == 0 ? 1 : msecs}, fs);
    // Skips the date and the one character after it. If day zero prints as "30.12.1899", the time
    // starts at position 11 of the full text.
    std::string time = full.size() > dateOnly.size() ? full.substr(dateOnly.size() + 1) : std::string();
    if (msecs == 0) {
        // Searches from the end, where the milliseconds stand: "00:00:00.001" becomes
        // "00:00:00.000". A format without milliseconds gives "00:00:00", which has no match and
        // is already right.
        if (size_t at = time.rfind("001"); at != std::string::npos) {
            time.replace(at, 3, "000");
        }
    }
    return time;
}

std::optional<text::DateTime> parseTimeOrDateTime(const FieldDef& def, std::string_view text,
                                                  const text::FormatSettings& fs, const text::DateTime& today)
{
    // A complete date and time is tried first, for Time fields too; checkedDateTime() later
    // removes the day.
    if (auto value = text::parseDateTime(text, fs, today)) {
        return value;
    }
    // A time field takes a bare time: read it as a time of today.
    if (def.type == FieldType::Time) {
        // Today's date is written in the same formats it is then parsed with, so the date part
        // agrees with the parser. Which day is used does not matter, as only the time is kept.
        std::string withDate =
            text::formatDateTime({today.days, 0}, fs) + " " + std::string(text::trimBlanks(text));
        return text::parseDateTime(withDate, fs, today);
    }
    return std::nullopt;
}

}  // namespace

// The whole part is the day and the fraction the share of the day passed. Day 2 at 43,200,000 ms
// gives 2.5, and day -1 at 21,600,000 ms gives -1.25.
double dateTimeToNumber(const text::DateTime& value)
{
    double fraction = static_cast<double>(value.msecs) / kMsecsPerDay;
    // Before day zero the fraction still counts forward from midnight: -1.25 is 29 Dec 1899 06:00.
    return value.days >= 0 ? value.days + fraction : value.days - fraction;
}

text::DateTime numberToDateTime(double value)
{
    double whole = std::trunc(value);
    // NaN fails this test as well. Both limits are exclusive, which leaves room for the one-day
    // carry below without overflowing int32_t.
    if (!(whole > std::numeric_limits<int32_t>::min() && whole < std::numeric_limits<int32_t>::max())) {
        fail("Invalid argument to date encode");
    }
    // The absolute value is taken because the fraction counts forward from midnight on negative
    // days too: -1.25 gives day -1 and 0.25 * 86,400,000 = 21,600,000 ms.
    auto msecs = static_cast<int32_t>(std::llround(std::fabs(value - whole) * kMsecsPerDay));
    auto days = static_cast<int32_t>(whole);
    // Rounding to whole milliseconds can reach a full day. 1.9999999999 gives 86,400,000 ms on day
    // 1, which becomes day 2 at 0 ms.
    if (msecs >= kMsecsPerDay) {
        msecs -= kMsecsPerDay;
        days += value >= 0 ? 1 : -1;
    }
    return {days, msecs};
}

int64_t readInteger(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs)
{
    switch (fieldClass(cell.def.type)) {
        case FieldClass::SignedInt: return rows.getInt(cell.row, cell.column);
        case FieldClass::UnsignedInt: {
            uint64_t value = rows.getUInt(cell.row, cell.column);
            // A UInt64 field may hold more than int64_t can. 9223372036854775808 is reported here,
            // where a plain cast would turn it negative.
            if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                fail(decimal(value) + " of field '" + cell.def.name + "' does not fit a 64-bit integer");
            }
            return static_cast<int64_t>(value);
        }
        case FieldClass::Float: return roundToInteger(cell.def, rows.getDouble(cell.row, cell.column));
        case FieldClass::Decimal:
            return roundToInteger(cell.def, decimalTextToDouble(rows.getBytes(cell.row, cell.column)));
        case FieldClass::Boolean: return rows.getBool(cell.row, cell.column) ? 1 : 0;
        case FieldClass::Text:
        case FieldClass::Memo: {
            std::string_view text = rows.getBytes(cell.row, cell.column);
            // Text is converted on each read, so a text column raises an error only for rows whose
            // text is no integer.
            if (auto value = parseIntegerText(text)) {
                return *value;
            }
            fail("'" + std::string(text) + "' is not a valid integer value");
        }
        case FieldClass::DateTime:
        case FieldClass::Binary: break;
    }
    (void)fs;
    // Reached for DateTime and Binary, which have no integer form; readFloat() does accept dates.
    accessError(cell.def, "Integer");
}

// Dates come back as day numbers from dateTimeToNumber(). Booleans are refused here, although
// readInteger() gives them as 0 or 1.
double readFloat(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs)
{
    switch (fieldClass(cell.def.type)) {
        case FieldClass::SignedInt: return static_cast<double>(rows.getInt(cell.row, cell.column));
        case FieldClass::UnsignedInt: return static_cast<double>(rows.getUInt(cell.row, cell.column));
        case FieldClass::Float: return rows.getDouble(cell.row, cell.column);
        case FieldClass::Decimal: return decimalTextToDouble(rows.getBytes(cell.row, cell.column));
        case FieldClass::DateTime: return dateTimeToNumber(rows.getDateTime(cell.row, cell.column));
        case FieldClass::Text:
        case FieldClass::Memo: {
            std::string_view text = rows.getBytes(cell.row, cell.column);
            if (auto value = text::parseFloat(text, fs)) {
                return *value;
            }
            fail(text::invalidFloatMessage(text, cell.def.name));
        }
        case FieldClass::Boolean:
        case FieldClass::Binary: break;
    }
    accessError(cell.def, "Float");
}

std::string readString(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs)
{
    switch (fieldClass(cell.def.type)) {
        case FieldClass::SignedInt: return decimal(rows.getInt(cell.row, cell.column));
        case FieldClass::UnsignedInt: return decimal(rows.getUInt(cell.row, cell.column));
        case FieldClass::Float: return text::formatFloat(rows.getDouble(cell.row, cell.column), fs);
        case FieldClass::Decimal: {
            std::string text(rows.getBytes(cell.row, cell.column));
            // Decimal text is stored with '.', so only the separator has to change for display:
            // "12.5" becomes "12,5" where the comma is in use.
            if (size_t point = text.find('.'); point != std::string::npos) {
                text[point] = fs.decimalSeparator;
            }
            return text;
        }
        case FieldClass::DateTime: {
            text::DateTime value = rows.getDateTime(cell.row, cell.column);
            // A Time value has day zero as its day, so formatting it as a date-time would put that
            // date in front.
            if (cell.def.type == FieldType::Time) {
                return timeText(value.msecs, fs);
            }
            return text::formatDateTime(value, fs);
        }
        case FieldClass::Boolean: return rows.getBool(cell.row, cell.column) ? "True" : "False";
        case FieldClass::Text:
        case FieldClass::Memo:
        case FieldClass::Binary: return std::string(rows.getBytes(cell.row, cell.column));
    }
    return {};
}

text::DateTime readDateTime(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs,
                            const text::DateTime& today)
{
    // Float columns are read as day numbers; integer and Decimal columns are refused. The date
    // passed as today matters only when text is parsed.
    switch (fieldClass(cell.def.type)) {
        case FieldClass::DateTime: return rows.getDateTime(cell.row, cell.column);
        case FieldClass::Float: return numberToDateTime(rows.getDouble(cell.row, cell.column));
        case FieldClass::Text:
        case FieldClass::Memo: {
            std::string_view text = rows.getBytes(cell.row, cell.column);
            if (auto value = text::parseDateTime(text, fs, today)) {
                return *value;
            }
            fail(text::invalidDateTimeMessage(text));
        }
        default: break;
    }
    accessError(cell.def, "DateTime");
}

bool readBoolean(const Cell& cell, const RowStore& rows)
{
    // Integers count as true when not 0. Float and Decimal values are refused, so a rounded number
    // never decides a yes or no.
    switch (fieldClass(cell.def.type)) {
        case FieldClass::Boolean: return rows.getBool(cell.row, cell.column);
        case FieldClass::SignedInt: return rows.getInt(cell.row, cell.column) != 0;
        case FieldClass::UnsignedInt: return rows.getUInt(cell.row, cell.column) != 0;
        case FieldClass::Text:
        case FieldClass::Memo: {
            std::string_view text = rows.getBytes(cell.row, cell.column);
            if (auto value = parseBooleanText(text)) {
                return *value;
            }
            fail("'" + std::string(text) + "' is not a valid boolean value");
        }
        default: break;
    }
    accessError(cell.def, "Boolean");
}

std::string readBytes(const Cell& cell, const RowStore& rows, const text::FormatSettings& fs)
{
    // Decimal fields share the Bytes slot, so they come back as stored, with '.', whereas
    // readString() would put in the user's separator. Other kinds have no bytes of their own and
    // give their display text.
    if (rows.kind(cell.column) == SlotKind::Bytes) {
        return std::string(rows.getBytes(cell.row, cell.column));
    }
    return readString(cell, rows, fs);
}

// Only integer fields have a range to check here. Text goes through storeText(), so a field's size
// limit applies to numbers as well.
void writeInteger(const Cell& cell, RowStore& rows, int64_t value)
{
    switch (fieldClass(cell.def.type)) {
        case FieldClass::SignedInt:
        case FieldClass::UnsignedInt: storeInteger(cell, rows, value); return;
        case FieldClass::Float: rows.setDouble(cell.row, cell.column, static_cast<double>(value)); return;
        case FieldClass::Decimal: rows.setBytes(cell.row, cell.column, decimal(value)); return;
        case FieldClass::Boolean: rows.setBool(cell.row, cell.column, value != 0); return;
        case FieldClass::Text:
        case FieldClass::Memo: storeText(cell, rows, decimal(value)); return;
        case FieldClass::DateTime:
        case FieldClass::Binary: break;
    }
    accessError(cell.def, "Integer");
}

void writeFloat(const Cell& cell, RowStore& rows, double value, const text::FormatSettings& fs)
{
    switch (fieldClass(cell.def.type)) {
        case FieldClass::SignedInt:
        // Rounded first and checked against the field's range second: 127.5 rounds to 128, which
        // an Int8 field refuses.
        case FieldClass::UnsignedInt: storeInteger(cell, rows, roundToInteger(cell.def, value)); return;
        case FieldClass::Float: rows.setDouble(cell.row, cell.column, value); return;
        case FieldClass::Decimal: rows.setBytes(cell.row, cell.column, plainDecimal(cell.def, value)); return;
        case FieldClass::DateTime:
            // The number is read as days, then trimmed to the field's type. 2.25 becomes day 2
            // without a time in a Date field, and 06:00 in a Time field.
            rows.setDateTime(cell.row, cell.column, checkedDateTime(cell.def, numberToDateTime(value)));
            return;
        case FieldClass::Text:
        case FieldClass::Memo: storeText(cell, rows, text::formatFloat(value, fs)); return;
        case FieldClass::Boolean:
        case FieldClass::Binary: break;
    }
    accessError(cell.def, "Float");
}

void writeString(const Cell& cell, RowStore& rows, std::string_view text, const text::FormatSettings& fs,
                 const std::function<text::DateTime()>& today)
{
    FieldClass kind = fieldClass(cell.def.type);
    // These classes keep the text as given, so an empty string is stored as an empty value and not
    // as null.
    if (kind == FieldClass::Text || kind == FieldClass::Memo || kind == FieldClass::Binary) {
        storeText(cell, rows, text);
        return;
    }
    // For the remaining classes blank text means no value. It has to be caught before parsing,
    // since an empty text is no valid integer or boolean and would raise an error.
    if (text::trimBlanks(text).empty()) {
        rows.setNull(cell.row, cell.column);
        return;
    }
    switch (kind) {
        case FieldClass::SignedInt:
        case FieldClass::UnsignedInt: {
            std::optional<int64_t> value = parseIntegerText(text);
            if (!value) {
                fail("'" + std::string(text) + "' is not a valid integer value");
            }
            storeInteger(cell, rows, *value);
            return;
        }
        case FieldClass::Float: {
            std::optional<double> value = text::parseFloat(text, fs);
            if (!value) {
                fail(text::invalidFloatMessage(text, cell.def.name));
            }
            rows.setDouble(cell.row, cell.column, *value);
            return;
        }
        case FieldClass::Decimal:
            rows.setBytes(cell.row, cell.column, decimalFromUserText(cell.def, text, fs));
            return;
        case FieldClass::DateTime: {
            // The only place that asks the clock, so writing numbers or booleans never calls it.
            std::optional<text::DateTime> value = parseTimeOrDateTime(cell.def, text, fs, today());
            if (!value) {
                fail(text::invalidDateTimeMessage(text));
            }
            rows.setDateTime(cell.row, cell.column, checkedDateTime(cell.def, *value));
            return;
        }
        case FieldClass::Boolean: {
            std::optional<bool> value = parseBooleanText(text);
            if (!value) {
                fail("'" + std::string(text) + "' is not a valid boolean value");
            }
            rows.setBool(cell.row, cell.column, *value);
            return;
        }
        // Text, Memo and Binary were handled before the switch.
        default: return;
    }
}

void writeDateTime(const Cell& cell, RowStore& rows, const text::DateTime& value,
                   const text::FormatSettings& fs)
{
    // The counterpart of readDateTime(): Float columns get the day number and text columns the
    // formatted date and time, while integer, Decimal, Boolean and Binary columns are refused.
    switch (fieldClass(cell.def.type)) {
        case FieldClass::DateTime:
            rows.setDateTime(cell.row, cell.column, checkedDateTime(cell.def, value));
            return;
        case FieldClass::Float: rows.setDouble(cell.row, cell.column, dateTimeToNumber(value)); return;
        case FieldClass::Text:
        case FieldClass::Memo: storeText(cell, rows, text::formatDateTime(value, fs)); return;
        default: break;
    }
    accessError(cell.def, "DateTime");
}

void writeBoolean(const Cell& cell, RowStore& rows, bool value)
{
    // Accepts the same classes as readBoolean(), which reads back both the 1 or 0 and the words
    // stored here.
    switch (fieldClass(cell.def.type)) {
        case FieldClass::Boolean: rows.setBool(cell.row, cell.column, value); return;
        case FieldClass::SignedInt:
        case FieldClass::UnsignedInt: storeInteger(cell, rows, value ? 1 : 0); return;
        case FieldClass::Text:
        case FieldClass::Memo: storeText(cell, rows, value ? "True" : "False"); return;
        default: break;
    }
    accessError(cell.def, "Boolean");
}

}  // namespace dvk::clientdata
