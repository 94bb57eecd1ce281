/*
 * Turns a Timestamp into ISO text and back. Writing leaves out a zero millisecond part; parsing
 * reads each field from a fixed position and gives nullopt at the first mismatch, and time parts
 * absent from the text stay zero.
 */
#include "server/store/IsoTime.h"

#include <cstdio>

namespace velquora::store {

namespace {

// Needs exactly count digits starting at at. After a false return out may hold a partial value, so
// the caller must drop it.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out)
{
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2000 passes the 400 rule and 1900 fails it, so their Februaries have 29 and 28 days.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::string formatIso(const Timestamp& t)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    std::string out = buffer;
    if (t.millisecond != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03d", t.millisecond);
        out += buffer;
    }
    return out;
}

std::optional<Timestamp> parseIso(std::string_view text)
{
    Timestamp t;
    // The first digits call proves only four characters, so the length is checked before text[4]
    // and text[7] are read.
    if (!digits(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || !digits(text, 5, 2, t.month) ||
        text[7] != '-' || !digits(text, 8, 2, t.day))
        return std::nullopt;
    // The month's range is tested first because daysInMonth uses it as an index.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return std::nullopt;
    std::size_t at = 10;
    if (at < text.size()) {
        if ((text[at] != ' ' && text[at] != 'T') || !digits(text, at + 1, 2, t.hour) ||
            text.size() < at + 6 || text[at + 3] != ':' || !digits(text, at + 4, 2, t.minute))
            return std::nullopt;
        at += 6;
        // at is 16 here, then 19 after the seconds; with milliseconds the text must end at 23.
        if (at < text.size()) {
            if (text[at] != ':' || !digits(text, at + 1, 2, t.second)) return std::nullopt;
            at += 3;
            if (at < text.size()) {
                if (text[at] != '.' || !digits(text, at + 1, 3, t.millisecond) || text.size() != at + 4)
                    return std::nullopt;
            }
        }
        if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    }
    return t;
}

}  // namespace velquora::store
