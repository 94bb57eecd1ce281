#include "app/FormatsFromLocale.h"

#include <functional>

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
            while (i + run < pattern.size() && pattern[i + run] == c)
                ++run;
            out += letterRun(c, run);
            i += run;
            continue;
        }
        if (c.isSpace()) {
            if (!out.empty() && out.back() != ' ')
                out += ' ';
        } else if (c.unicode() < 0x7F) {
            if (!separatorSeen) {
                separator = static_cast<char>(c.unicode());
                separatorSeen = true;
            }
            out += c == QChar::fromLatin1(separator) ? separatorMark : static_cast<char>(c.unicode());
        }
        ++i;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == separatorMark))
        out.pop_back();
    return out;
}

}  // namespace

std::string shortDatePattern(const QString& qtPattern, char& separator)
{
    return convertPattern(qtPattern, separator, '/', [](QChar c, qsizetype run) -> std::string {
        switch (c.unicode()) {
        case u'd': return run == 1 ? "d" : run == 2 ? "dd" : "";  // 3+: day names
        case u'M': return run >= 2 ? "MM" : "M";
        case u'y': return run >= 3 ? "yyyy" : "yy";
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
        case u'A': return "AM/PM";
        default: return {};
        }
    });
}

text::FormatSettings formatSettingsFromLocale(const QLocale& locale)
{
    text::FormatSettings fs;
    fs.decimalSeparator = asciiOr(locale.decimalPoint(), '.');
    char dateSeparator = fs.dateSeparator;
    const std::string date = shortDatePattern(locale.dateFormat(QLocale::ShortFormat), dateSeparator);
    // A pattern without day, month and year cannot be typed back; keep the default then.
    if (date.find('d') != std::string::npos && date.find('M') != std::string::npos &&
        date.find('y') != std::string::npos) {
        fs.shortDateFormat = date;
        fs.dateSeparator = dateSeparator;
    }
    char timeSeparator = fs.timeSeparator;
    const std::string time = longTimePattern(locale.timeFormat(QLocale::LongFormat), timeSeparator);
    if (time.find('h') != std::string::npos) {
        fs.longTimeFormat = time;
        fs.timeSeparator = timeSeparator;
    }
    return fs;
}

}  // namespace dvk::app
