// Date and time patterns; the letters are listed in FormatSettings.h.
#include <charconv>

#include "text/CharRules.h"
#include "text/ValueText.h"

namespace dvk::text {
namespace {

// Needs at <= s.size(), because the subtraction is unsigned and would wrap past it.
bool startsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix)
{
    if (s.size() - at < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (!detail::equalNoCase(s[at + k], prefix[k])) return false;
    }
    return true;
}

// Counts the letter at `at` itself, so the result is at least 1 and the caller always moves on. A
// run longer than max is taken in pieces: "ddd" is read as "dd" and then "d".
std::size_t runLength(std::string_view s, std::size_t at, std::size_t max)
{
    std::size_t len = 1;
    while (len < max && at + len < s.size() && detail::equalNoCase(s[at + len], s[at])) ++len;
    return len;
}

// The width is a minimum: 7 with width 2 gives "07", while 12 with width 1 is still written whole.
void appendNumber(std::string& out, int value, int width)
{
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    for (auto len = r.ptr - buf; len < width; ++len) out.push_back('0');
    out.append(buf, r.ptr);
}

// Looks through the whole pattern before anything is written, because the hour usually stands
// before the designator that makes it 12-hour.
bool hasDesignator(std::string_view pattern)
{
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (startsWithNoCase(pattern, i, "am/pm") || startsWithNoCase(pattern, i, "a/p") ||
            startsWithNoCase(pattern, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// The designator as written in the pattern: "AM/PM" gives AM or PM in the pattern's case.
void appendWrittenDesignator(std::string& out, std::string_view written, bool pm)
{
    // The slash splits both accepted forms, so "a/p" gives "a" or "p" just as "AM/PM" gives "AM"
    // or "PM".
    const std::size_t slash = written.find('/');
    out.append(pm ? written.substr(slash + 1) : written.substr(0, slash));
}

struct Parts {
    int year, month, day, hour, minute, second, msec;
};

// Walks the pattern once, and each branch moves i past what it consumed. Quoted text and
// designators are tested before the single letters, or the 'm' in "am/pm" would be written as a
// month.
void appendPattern(std::string& out, std::string_view p, const Parts& t, const FormatSettings& fs)
{
    const bool twelveHour = hasDesignator(p);
    bool afterHour = false;  // 'm' right after an hour means minutes
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        const auto lc = static_cast<char>(detail::foldCase(static_cast<unsigned char>(c)));
        // The closing quote must be the same character as the opening one, so one kind can enclose
        // the other. Without a closing quote the text runs to the end of the pattern.
        if (c == '\'' || c == '"') {
            const std::size_t end = p.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? p.size() : end;
            out.append(p.substr(i + 1, stop - i - 1));
            i = stop == p.size() ? stop : stop + 1;
            continue;
        }
        if (startsWithNoCase(p, i, "am/pm") || startsWithNoCase(p, i, "a/p")) {
            const std::size_t len = startsWithNoCase(p, i, "am/pm") ? 5 : 3;
            appendWrittenDesignator(out, p.substr(i, len), t.hour >= 12);
            i += len;
            continue;
        }
        // Unlike the forms with a slash, this one writes the user's own designators, whatever the
        // case of the pattern.
        if (startsWithNoCase(p, i, "ampm")) {
            out.append(t.hour >= 12 ? fs.timePmString : fs.timeAmString);
            i += 4;
            continue;
        }
        std::size_t len = 1;
        switch (lc) {
            case 'd':
                len = runLength(p, i, 2);
                appendNumber(out, t.day, static_cast<int>(len));
                afterHour = false;
                break;
            case 'm':
                len = runLength(p, i, 2);
                appendNumber(out, afterHour ? t.minute : t.month, static_cast<int>(len));
                afterHour = false;
                break;
            case 'n':
                len = runLength(p, i, 2);
                appendNumber(out, t.minute, static_cast<int>(len));
                afterHour = false;
                break;
            // The run is taken whole, so "yyy" and "yyyyy" both give one four-digit year. With one
            // or two letters 2005 becomes "05".
            case 'y':
                len = runLength(p, i, p.size());
                if (len <= 2) {
                    appendNumber(out, t.year % 100, 2);
                } else {
                    appendNumber(out, t.year, 4);
                }
                afterHour = false;
                break;
            case 'h': {
                len = runLength(p, i, 2);
                int h = t.hour;
                // Midnight and noon both show as 12: hour 0 gives 12, 12 stays 12 and 13 gives 1.
                if (twelveHour) {
                    h %= 12;
                    if (h == 0) h = 12;
                }
                appendNumber(out, h, static_cast<int>(len));
                afterHour = true;
                break;
            }
            case 's':
                len = runLength(p, i, 2);
                appendNumber(out, t.second, static_cast<int>(len));
                afterHour = false;
                break;
            // Only "zzz" pads, so 7 milliseconds give "007" there but "7" for "z" or "zz".
            case 'z':
                len = runLength(p, i, 3);
                appendNumber(out, t.msec, len == 3 ? 3 : 1);
                afterHour = false;
                break;
            // Separators and copied characters leave afterHour set, which is what lets the "mm" in
            // "h:mm" mean minutes. The other pattern letters clear it.
            case '/': out.push_back(fs.dateSeparator); break;
            case ':': out.push_back(fs.timeSeparator); break;
            default: out.push_back(c); break;
        }
        i += len;
    }
}

}  // namespace

// The time is written only when it isn't midnight, so a plain date stays short. With the Greek
// settings, 15:05:09 on 2 March 2024 gives "2/3/2024 3:05:09" and the PM designator.
std::string formatDateTime(const DateTime& value, const FormatSettings& fs)
{
    Parts t{};
    value.toParts(t.year, t.month, t.day);
    value.toTime(t.hour, t.minute, t.second, t.msec);
    std::string out;
    out.reserve(32);
    appendPattern(out, fs.shortDateFormat, t, fs);
    if (!value.isMidnight()) {
        out.push_back(' ');
        appendPattern(out, fs.longTimeFormat, t, fs);
    }
    return out;
}

}  // namespace dvk::text
