#pragma once
// The user's formats, taken once from the system locale at start-up.
#include <QLocale>
#include <QString>
#include <string>

#include "text/FormatSettings.h"

namespace dvk::app {

text::FormatSettings formatSettingsFromLocale(const QLocale& locale);

// Qt's date pattern ("dd.MM.yy") as the platform's: d/M/y letters with '/' for the
// separator, which is returned apart; the year always has four digits. Letters other than
// d, M, y are dropped. formatSettingsFromLocale keeps the default when the result is no
// plain day, month and year.
std::string shortDatePattern(const QString& qtPattern, char& separator);
// Qt's time pattern ("HH:mm:ss AP") as the platform's: h n s letters, ':' for the separator,
// "AMPM" (the settings' designators) for a 12-hour clock. Time zone letters are dropped.
std::string longTimePattern(const QString& qtPattern, char& separator);
// A locale's designator as the pattern shows it: "AP" or "A" in capitals, "ap" or "a" in
// small letters, "Ap" or "aP" as the locale writes it.
QString designatorAsShown(const QString& qtPattern, const QString& designator);

}  // namespace dvk::app
