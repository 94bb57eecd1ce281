#include "app/FormatsFromLocale.h"

#include <functional>
#include <vector>

#include "app/AnsiText.h"

namespace dvk::app {
namespace {

// The first character of a locale string when it is plain ASCII; otherwise fallback.
char asciiOr(const QString& s, char fallback)
{
    if (!s.isEmpty() && s.front().unicode() > 0x20 && s.front().unicode() < 0x7F)
        return static_cast<char>(s.front().unicode());
    return fallback;
}

// Walks a Qt pattern: runs of one letter go to letterRun, quoted text is skipped, and the
// first other character is taken as the separator and written as `separatorMark`.
std::string convertPattern(const QString& pattern, char& separator, char separatorMark,
                           const std::function<std::string(QChar, qsizetype)>& letterRun)
{
    std::string out;
    bool separatorSeen = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(QLatin1Char('\''), i + 1);
            i = close < 0 ? pattern.size() : close + 1;
            continue;
        }
        if (c.isLetter()) {
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern[i + run] == c) ++run;
            out += letterRun(c, run);
            i += run;
            continue;
        }
        if (c.isSpace()) {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (c.unicode() < 0x7F) {
            if (!separatorSeen) {
                separator = static_cast<char>(c.unicode());
                separatorSeen = true;
            }
            out += c == QChar::fromLatin1(separator) ? separatorMark : static_cast<char>(c.unicode());
        }
        ++i;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == separatorMark)) out.pop_back();
    return out;
}

std::vector<std::string> split(const std::string& text, char mark)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(text.substr(from));
    return parts;
}

// Day, month and year, each once, numeric, between separators; anything else cannot be typed back.
bool isUsableDate(const std::string& pattern)
{
    const std::vector<std::string> parts = split(pattern, '/');
    if (parts.size() != 3) return false;
    std::string kinds;
    for (const std::string& p : parts) {
        if (p != "d" && p != "dd" && p != "M" && p != "MM" && p != "yyyy") return false;
        kinds += p.front();
    }
    return kinds.find('d') != std::string::npos && kinds.find('M') != std::string::npos &&
           kinds.find('y') != std::string::npos;
}

// Hours first, then minutes and seconds between separators, optionally " AMPM".
bool isUsableTime(const std::string& pattern)
{
    std::string clock = pattern;
    if (const size_t space = clock.find(' '); space != std::string::npos) {
        if (clock.substr(space) != " AMPM") return false;
        clock.resize(space);
    }
    const std::vector<std::string> parts = split(clock, ':');
    if (parts.front() != "h" && parts.front() != "hh") return false;
    for (const std::string& p : parts) {
        if (p != "h" && p != "hh" && p != "n" && p != "nn" && p != "s" && p != "ss" && p != "z" && p != "zzz")
            return false;
    }
    return true;
}

}  // namespace

std::string shortDatePattern(const QString& qtPattern, char& separator)
{
    return convertPattern(qtPattern, separator, '/', [](QChar c, qsizetype run) -> std::string {
        switch (c.unicode()) {
            case u'd': return run == 1 ? "d" : run == 2 ? "dd" : "";  // 3+: day names
            case u'M':
                return run == 1 ? "M" : run == 2 ? "MM" : "MMM";  // 3+: month names
            // Always four digits: the date travels to the server, where "26" would be ambiguous.
            case u'y': return "yyyy";
            default: return {};
        }
    });
}

std::string longTimePattern(const QString& qtPattern, char& separator)
{
    return convertPattern(qtPattern, separator, ':', [](QChar c, qsizetype run) -> std::string {
        switch (c.unicode()) {
            case u'h':
            case u'H': return run >= 2 ? "hh" : "h";
            case u'm': return run >= 2 ? "nn" : "n";
            case u's': return run >= 2 ? "ss" : "s";
            case u'z': return run >= 3 ? "zzz" : "z";
            case u'a':
            case u'A': return "AMPM";
            default: return {};
        }
    });
}

QString designatorAsShown(const QString& qtPattern, const QString& designator)
{
    for (qsizetype i = 0; i < qtPattern.size(); ++i) {
        const QChar c = qtPattern[i];
        if (c == QLatin1Char('\'')) {
            const qsizetype close = qtPattern.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0) break;
            i = close;
            continue;
        }
        if (c != QLatin1Char('a') && c != QLatin1Char('A')) continue;
        const QChar next = i + 1 < qtPattern.size() ? qtPattern[i + 1] : QChar();
        if (next == QLatin1Char('p') || next == QLatin1Char('P')) {
            if (c.isUpper() && next.isUpper()) return designator.toUpper();
            if (c.isLower() && next.isLower()) return designator.toLower();
            return designator;
        }
        return c.isUpper() ? designator.toUpper() : designator.toLower();
    }
    return designator;
}

text::FormatSettings formatSettingsFromLocale(const QLocale& locale)
{
    text::FormatSettings fs;
    fs.decimalSeparator = asciiOr(locale.decimalPoint(), '.');
    char dateSeparator = fs.dateSeparator;
    const std::string date = shortDatePattern(locale.dateFormat(QLocale::ShortFormat), dateSeparator);
    // A pattern with names or odd pieces ("d MMM yyyy") cannot be typed back; keep the default.
    if (isUsableDate(date)) {
        fs.shortDateFormat = date;
        fs.dateSeparator = dateSeparator;
    }
    char timeSeparator = fs.timeSeparator;
    const QString qtTime = locale.timeFormat(QLocale::LongFormat);
    const std::string time = longTimePattern(qtTime, timeSeparator);
    if (isUsableTime(time)) {
        fs.longTimeFormat = time;
        fs.timeSeparator = timeSeparator;
    }
    // The designators are typed back and travel in the code page: ones it cannot hold, or two
    // that cannot be told apart, leave AM and PM.
    const QString am = designatorAsShown(qtTime, locale.amText());
    const QString pm = designatorAsShown(qtTime, locale.pmText());
    if (!am.isEmpty() && !pm.isEmpty() && am.compare(pm, Qt::CaseInsensitive) != 0 && fitsAnsi(am) &&
        fitsAnsi(pm)) {
        fs.timeAmString = toAnsi(am);
        fs.timePmString = toAnsi(pm);
    }
    return fs;
}

}  // namespace dvk::app
