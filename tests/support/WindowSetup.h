#pragma once
// The main window as the program builds it, for tests: the test's own library, desktop and
// picker runner, and a fixed title.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "app/FMain.h"
#include "text/DateTime.h"
#include "text/FormatSettings.h"

namespace dvk::app::testing {

// The caption of every box the windows under test show; not this binary's name, so a box
// that reads the process instead of the window's title is caught.
inline const QString kWindowTitle = QStringLiteral("Dvkdemo");

// The client library's next connect opens the embedded engine on a fresh demo database in
// folder, with the demo password "demo".
inline void useEmbeddedDatabase(const QString& folder)
{
    qputenv("DVK_DATABASE", (folder + QStringLiteral("/velquora.db")).toLocal8Bit());
    qunsetenv("DVK_SERVER");
    qunsetenv("VLQ_DEMO_PASSWORD");
}

inline std::unique_ptr<TForm1> makeWindow(
    channel::ClientLibrary& library, Desktop& desktop, PickerRunner& pickers, const QString& programFolder,
    const text::FormatSettings& formats = text::FormatSettings::invariant(),
    std::function<text::DateTime()> today = text::systemToday, int waitBoxAfterMs = 1000)
{
    Environment env{library, desktop, pickers, formats, std::move(today), programFolder, kWindowTitle};
    env.waitBoxAfterMs = waitBoxAfterMs;
    return std::make_unique<TForm1>(env);
}

// A real library's calls take milliseconds, but on a machine busy with other tests one may
// pass the second after which the wait box comes up, and that box would then take the answers
// a test queued for its own modal boxes. Windows over a real library show it only this late.
inline constexpr int kRealLibraryWaitBoxAfterMs = 120'000;

// makeWindow, shown and made the active window so focus changes reach its boxes.
inline std::unique_ptr<TForm1> openWindow(
    channel::ClientLibrary& library, Desktop& desktop, PickerRunner& pickers, const QString& programFolder,
    const text::FormatSettings& formats = text::FormatSettings::invariant())
{
    auto form = makeWindow(library, desktop, pickers, programFolder, formats, text::systemToday,
                           kRealLibraryWaitBoxAfterMs);
    form->show();
    QApplication::setActiveWindow(form.get());
    return form;
}

// Fills the login boxes and presses the connect button.
inline void logIn(TForm1& form, const QString& user = QStringLiteral("demo"),
                  const QString& password = QStringLiteral("demo"))
{
    form.EdUser->setText(user);
    form.EdPass->setText(password);
    form.BitBtn3->click();
}

}  // namespace dvk::app::testing
