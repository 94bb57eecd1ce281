// The program's entry: the application object, the main window, the message loop.
#include <QApplication>
#include <QLocale>

#include "app/Desktop.h"
#include "app/FMain.h"
#include "app/FormatsFromLocale.h"
#include "app/Lookups.h"
#include "app/WindowFont.h"
#include "channel/DvkLibrary.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setFont(dvk::app::windowFont());

    dvk::app::SystemDesktop desktop;
    dvk::app::ModalPickerRunner pickers;
    const std::unique_ptr<dvk::channel::ClientLibrary> library = dvk::channel::makeDvkLibrary();
    const dvk::app::Environment env{*library,
                                    desktop,
                                    pickers,
                                    dvk::app::formatSettingsFromLocale(QLocale::system()),
                                    [] { return dvk::text::systemToday(); },
                                    QCoreApplication::applicationDirPath()};

    TForm1 Form1(env);
    Form1.show();
    return QApplication::exec();
}
