/*
 * Reads ids and dates by hand, giving nullopt for text that does not fit and never a partly read
 * value. The small helpers take a piece off the front of a string_view and leave it untouched when
 * they fail, so a caller can try an alternative at the same place. The date readers chain them,
 * require the text to be used up, and check the calendar last. parseDocumentDate must trim first,
 * as the readers accept no blanks at either end of a date.
 */
#include "server/engine/FieldParsing.h"

#include <cstdint>
#include <string>

#include "text/Blanks.h"
#include "text/DateTime.h"

namespace velquora::engine {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of 1..maxDigits digits at the front of text, consumed.
std::optional<int> number(std::string_view& text, std::size_t maxDigits)
{
    std::size_t n = 0;
    int value = 0;
    while (n < text.size() && isDigit(text[n])) {
        // A longer run fails as a whole instead of being split: "123" with maxDigits 2 gives
        // nullopt, not 12. Callers ask for 4 digits at most, so value cannot overflow.
        if (n == maxDigits) return std::nullopt;
        value = value * 10 + (text[n] - '0');
        ++n;
    }
    if (n == 0) return std::nullopt;
    text.remove_prefix(n);
    return value;
}

bool take(std::string_view& text, char c)
{
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// Compares bytes with the two spellings given, so a mixed "Am" matches neither.
bool takeWord(std::string_view& text, std::string_view upper, std::string_view lower)
{
    for (std::string_view word : {upper, lower}) {
        if (text.substr(0, word.size()) == word) {
            text.remove_prefix(word.size());
            return true;
        }
    }
    return false;
}

bool validDate(const store::Timestamp& t)
{
    return t.year >= 1900 && t.year <= 9999 && dvk::text::isValidDate(t.year, t.month, t.day);
}

// h:mm[:ss] with an optional 12-hour marker, to the end of text.
bool readTime(std::string_view text, store::Timestamp& t, bool allowMarker)
{
    auto hour = number(text, 2);
    if (!hour || !take(text, ':')) return false;
    auto minute = number(text, 2);
    if (!minute) return false;
    // Stays 0 when the text has no seconds part.
    std::optional<int> second = 0;
    if (take(text, ':')) {
        second = number(text, 2);
        if (!second) return false;
    }
    int h = *hour;
    if (allowMarker) {
        std::string_view rest = dvk::text::trimBlanks(text);
        bool am = takeWord(rest, "AM", "am") || takeWord(rest, "ΠΜ", "πμ") || takeWord(rest, "Π.Μ.", "π.μ.");
        bool pm = !am && (takeWord(rest, "PM", "pm") || takeWord(rest, "ΜΜ", "μμ") ||
                          takeWord(rest, "Μ.Μ.", "μ.μ."));
        if (am || pm) {
            // With a marker the hour must be a 12-hour one, so "13:00 PM" is refused.
            if (h < 1 || h > 12) return false;
            // 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
            h = h % 12 + (pm ? 12 : 0);
        }
        text = rest;
    }
    // Anything left over refuses the time. t is written only after these checks.
    if (!text.empty() || h > 23 || *minute > 59 || *second > 59) return false;
    t.hour = h;
    t.minute = *minute;
    t.second = *second;
    return true;
}

std::optional<store::Timestamp> isoDate(std::string_view text)
{
    store::Timestamp t;
    auto year = number(text, 4);
    if (!year || !take(text, '-')) return std::nullopt;
    auto month = number(text, 2);
    if (!month || !take(text, '-')) return std::nullopt;
    auto day = number(text, 2);
    if (!day) return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    // A failed take leaves the text alone, so the blank can be tried after 'T'. Exactly one of
    // them may stand before the time, and no AM/PM marker may follow it.
    if (!text.empty() && !((take(text, 'T') || take(text, ' ')) && readTime(text, t, false)))
        return std::nullopt;
    return validDate(t) ? std::optional(t) : std::nullopt;
}

std::optional<store::Timestamp> dayFirstDate(std::string_view text)
{
    store::Timestamp t;
    auto day = number(text, 2);
    if (!day || text.empty()) return std::nullopt;
    const char separator = text.front();
    if (separator != '/' && separator != '.' && separator != '-') return std::nullopt;
    text.remove_prefix(1);
    auto month = number(text, 2);
    // The same separator must come twice: "18/12.2026" is refused.
    if (!month || !take(text, separator)) return std::nullopt;
    // Four digits exactly: a two-digit year would have to guess the century.
    std::string_view yearText = text.substr(0, 4);
    auto year = number(text, 4);
    // In "18/12/26 10:00" the four characters are "26 1", so year 26 passes this test and is
    // refused by validDate.
    if (!year || yearText.size() != 4 || (!text.empty() && isDigit(text.front()))) return std::nullopt;
    t.year = *year;
    t.month = *month;
    t.day = *day;
    if (!text.empty()) {
        std::string_view rest = dvk::text::trimBlanks(text);
        // Equal sizes mean no blank was trimmed, so "18/12/2026T9:00" is refused here.
        if (rest.size() == text.size() || !readTime(rest, t, true)) return std::nullopt;
    }
    return validDate(t) ? std::optional(t) : std::nullopt;
}

}  // namespace

std::optional<int32_t> parseId(std::string_view text)
{
    text = dvk::text::trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Ten digits hold every 32-bit value and cannot overflow the int64_t below. Leading zeros
    // count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Negated before the range check, in 64 bits, so -2147483648 is accepted while 2147483648 is
    // not.
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<store::Timestamp> parseDocumentDate(std::string_view text)
{
    text = dvk::text::trimBlanks(text);
    // Four digits and a dash cannot begin a day-first date, whose day has two digits at most.
    if (text.size() >= 5 && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]) && isDigit(text[3]) &&
        text[4] == '-')
        return isoDate(text);
    return dayFirstDate(text);
}

}  // namespace velquora::engine
