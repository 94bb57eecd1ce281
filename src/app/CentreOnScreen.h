#pragma once
// Both windows open centred on their screen, frame included; the frame is known only once
// the window is shown, so this runs from the first showEvent.
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace dvk::app {

inline void centreFrameOnScreen(QWidget& window)
{
    if (const QScreen* where = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

}  // namespace dvk::app
