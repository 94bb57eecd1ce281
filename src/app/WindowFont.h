#pragma once
// The windows' font: the layout was drawn for an 8-point sans serif 11 pixels high; a
// condensed DejaVu at the same pixel height keeps every text inside its control.
#include <QFont>

namespace dvk::app {

inline QFont windowFont()
{
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setPixelSize(11);
    return font;
}

}  // namespace dvk::app
