#pragma once
// Both windows open centred on their screen, frame included. The frame is known only once the
// window is shown, and under a window manager only once it has placed the window (its
// decorations come a moment later): so the window is centred at its first show and again when
// its frame appears.
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace dvk::app {

inline void centreFrameNow(QWidget& window)
{
    if (const QScreen* where = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(where->availableGeometry().center());
        window.move(frame.topLeft());
    }
}

inline void centreFrameOnScreen(QWidget& window)
{
    centreFrameNow(window);
    if (window.frameGeometry().size() != window.size()) return;  // the frame is known already
    // No frame yet: look again for a little while (no window manager: none ever comes).
    constexpr int kEveryMs = 20;
    constexpr int kLooks = 100;
    auto* watch = new QTimer(&window);
    watch->setInterval(kEveryMs);
    const QPointer<QWidget> shown(&window);
    auto looks = std::make_shared<int>(0);
    // A user cannot move a window before it has its frame, the title bar included.
    QObject::connect(watch, &QTimer::timeout, watch, [watch, shown, looks] {
        const bool framed = shown && shown->frameGeometry().size() != shown->size();
        if (framed) centreFrameNow(*shown);
        if (framed || !shown || ++*looks >= kLooks) {
            watch->stop();
            watch->deleteLater();
        }
    });
    watch->start();
}

}  // namespace dvk::app
