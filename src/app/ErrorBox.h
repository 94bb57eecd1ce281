#pragma once
// The error box's two rules: its caption and the full stop after the message.
#include <QString>

namespace dvk::app {

// The executable's file name without folder and from its first full stop on, first
// character kept, the rest in lower case: ".../DVKDemo" gives "Dvkdemo".
QString applicationTitle(const QString& executablePath);
// The title of this process.
QString applicationTitle();

// A full stop is appended when the message is not empty and its last character's code is
// above that of the full stop: after a letter, digit or '>', not after ". ! ) , space".
QString withFullStop(const QString& message);

}  // namespace dvk::app
