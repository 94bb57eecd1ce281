#pragma once
// The real main window over the real client library and its embedded engine, on a fresh
// demo database of its own; boxes go to a recording desktop, pickers run modally.
#include <QTemporaryDir>
#include <memory>

#include "WindowHarness.h"
#include "WindowSetup.h"
#include "app/FMain.h"
#include "app/Lookups.h"
#include "channel/DvkLibrary.h"

namespace dvk::app::testing {

struct EmbeddedWindow {
    QTemporaryDir dir;
    std::unique_ptr<channel::ClientLibrary> library;
    RecordingDesktop desktop;
    ModalPickerRunner pickers{desktop, kWindowTitle};
    std::unique_ptr<TForm1> form;

    // Once, from initTestCase: the library reads its settings on its first connect.
    void start()
    {
        useEmbeddedDatabase(dir.path());
        library = channel::makeDvkLibrary();
    }

    // A new window with a clean desktop, shown and active.
    void open(const text::FormatSettings& formats = text::FormatSettings::invariant())
    {
        desktop = RecordingDesktop();
        form = openWindow(*library, desktop, pickers, dir.path(), formats);
    }
};

}  // namespace dvk::app::testing
