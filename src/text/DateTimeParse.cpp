// Date text in the order of the short date format, then an optional time.
#include <array>

#include "text/CharRules.h"
#include "text/ValueText.h"

namespace dvk::text {
namespace {

enum class Order { DMY, MDY, YMD };

// The first day, month or year letter decides alone: "d/M/yyyy" gives DMY and "yyyy-MM-dd" gives
// YMD. A format with none of them counts as DMY.
Order dateOrder(std::string_view shortDateFormat)
{
    for (const char c : shortDateFormat) {
        switch (c) {
            case 'd':
            case 'D': return Order::DMY;
            case 'm':
            case 'M': return Order::MDY;
            case 'y':
            case 'Y': return Order::YMD;
            default: break;
        }
    }
    return Order::DMY;
}

// A cursor over text it doesn't own, with i_ never past the end. A failed take() or takeNoCase()
// leaves the position alone, so alternatives can be tried in turn; a failed number() may have
// consumed digits, so its callers give up then.
class Scanner {
public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool atEnd() const { return i_ == s_.size(); }
    std::size_t pos() const { return i_; }
    void skipBlanks()
    {
        while (i_ < s_.size() && s_[i_] == ' ') ++i_;
    }
    bool take(char c)
    {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // Up to maxDigits digits; nullopt when there is none or more follow.
    std::optional<int> number(std::size_t maxDigits, std::size_t* digitCount = nullptr)
    {
        std::size_t k = 0;
        int value = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            // Checked before the digit is added, so with the limits used here, at most four
            // digits, the value can't overflow.
            if (++k > maxDigits) return std::nullopt;
            value = value * 10 + (s_[i_] - '0');
            ++i_;
        }
        if (k == 0) return std::nullopt;
        if (digitCount) *digitCount = k;
        return value;
    }
    bool takeNoCase(std::string_view word)
    {
        // An empty word must not match, or an empty designator in the settings would be found in
        // any text.
        if (word.empty() || s_.size() - i_ < word.size()) return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (!detail::equalNoCase(s_[i_ + k], word[k])) return false;
        }
        i_ += word.size();
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// A year of one or two digits lies in the hundred years from 50 years before today's.
int expandTwoDigitYear(int yy, int currentYear)
{
    // With 2024 as the current year low is 1974: 74 gives 1974, while 73 first gives 1973, which
    // is below low, and so becomes 2073.
    const int low = currentYear - 50;
    int year = low - low % 100 + yy;
    if (year < low) year += 100;
    return year;
}

struct Time {
    int hour = 0, minute = 0, second = 0, msec = 0;
};

enum class Designator { None, Am, Pm };

// The user's own designators and the plain English ones are both accepted, in any case. None means
// nothing was consumed.
Designator scanDesignator(Scanner& sc, const FormatSettings& fs)
{
    if (sc.takeNoCase(fs.timeAmString) || sc.takeNoCase("AM")) return Designator::Am;
    if (sc.takeNoCase(fs.timePmString) || sc.takeNoCase("PM")) return Designator::Pm;
    return Designator::None;
}

// h:n[:s[.z]] with an optional AM/PM designator.
std::optional<Time> scanTime(Scanner& sc, const FormatSettings& fs)
{
    // Only the digit counts are checked here; minutes or seconds such as 75 pass through and are
    // left to DateTime::fromParts.
    Time t;
    const auto h = sc.number(2);
    if (!h || !sc.take(fs.timeSeparator)) return std::nullopt;
    const auto n = sc.number(2);
    if (!n) return std::nullopt;
    t.hour = *h;
    t.minute = *n;
    if (sc.take(fs.timeSeparator)) {
        const auto s = sc.number(2);
        if (!s) return std::nullopt;
        t.second = *s;
        // The digits are a count of milliseconds and not a decimal fraction: ".5" means 5 ms,
        // which matches how "z" is written by the formatter.
        if (sc.take('.') || sc.take(fs.decimalSeparator)) {
            const auto z = sc.number(3);
            if (!z) return std::nullopt;
            t.msec = *z;
        }
    }
    sc.skipBlanks();
    // 12 AM becomes hour 0 and 12 PM stays 12, while 3 PM becomes 15. A designator after an hour
    // above 12 makes the text invalid.
    switch (scanDesignator(sc, fs)) {
        case Designator::None: break;
        case Designator::Am:
            if (t.hour > 12) return std::nullopt;
            if (t.hour == 12) t.hour = 0;
            break;
        case Designator::Pm:
            if (t.hour > 12) return std::nullopt;
            if (t.hour < 12) t.hour += 12;
            break;
    }
    return t;
}

}  // namespace

// Reads two or three numbers, assigns them by the date order, then reads the optional time. The
// whole text must be consumed, and today supplies only the year.
std::optional<DateTime> parseDateTime(std::string_view text, const FormatSettings& fs, const DateTime& today)
{
    Scanner sc(text);
    sc.skipBlanks();

    std::array<int, 3> n{};
    std::array<std::size_t, 3> digits{};
    std::size_t count = 0;
    // A missing separator ends the date, but a separator with no number after it, as in "1/2/", is
    // an error. Afterwards count is how many numbers were read.
    for (; count < 3; ++count) {
        if (count > 0 && !sc.take(fs.dateSeparator)) break;
        const auto v = sc.number(4, &digits[count]);
        if (!v) return std::nullopt;
        n[count] = *v;
    }
    if (count < 2) return std::nullopt;

    int todayYear = 0, todayMonth = 0, todayDay = 0;
    today.toParts(todayYear, todayMonth, todayDay);
    int year = todayYear, month = 0, day = 0;
    bool yearGiven = count == 3;
    switch (dateOrder(fs.shortDateFormat)) {
        case Order::DMY:
            day = n[0], month = n[1];
            if (yearGiven) year = n[2];
            break;
        case Order::MDY:
            month = n[0], day = n[1];
            if (yearGiven) year = n[2];
            break;
        // Without a year the remaining two numbers keep their order, month and then day.
        case Order::YMD:
            if (yearGiven) {
                year = n[0], month = n[1], day = n[2];
            } else {
                month = n[0], day = n[1];
            }
            break;
    }
    if (yearGiven) {
        // The digits typed decide, not the value: in 2024 "05" means 2005, while "0005" stays year
        // 5.
        const std::size_t yearDigits = dateOrder(fs.shortDateFormat) == Order::YMD ? digits[0] : digits[2];
        if (yearDigits <= 2) year = expandTwoDigitYear(year, todayYear);
    }

    Time t;
    // The position before the blanks tells "1/2/2024 10:30" from "1/2/202410:30" or "1/2/2024x",
    // while blanks alone at the end are accepted.
    const std::size_t beforeBlanks = sc.pos();
    sc.skipBlanks();
    if (!sc.atEnd()) {
        if (sc.pos() == beforeBlanks) return std::nullopt;  // the time stands apart from the date
        const auto time = scanTime(sc, fs);
        if (!time) return std::nullopt;
        t = *time;
        sc.skipBlanks();
        if (!sc.atEnd()) return std::nullopt;
    }
    // The calendar check comes last, once the year is known, so 29/2 without a year is valid only
    // when today's year is a leap year.
    return DateTime::fromParts(year, month, day, t.hour, t.minute, t.second, t.msec);
}

}  // namespace dvk::text
