#pragma once
// The one crossing between the program's 8-bit text (code page 1253 bytes) and QString.
#include <QString>
#include <string>
#include <string_view>

namespace dvk::app {

QString fromAnsi(std::string_view ansi);
// A character the code page lacks becomes '?'.
std::string toAnsi(const QString& text);
// True when every character of text exists in the code page (survives toAnsi).
bool fitsAnsi(const QString& text);

}  // namespace dvk::app
