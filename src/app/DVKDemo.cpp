// The program's entry: the command line, the application object, the main window, the
// message loop.
#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/Desktop.h"
#include "app/ErrorBox.h"
#include "app/FMain.h"
#include "app/FormatsFromLocale.h"
#include "app/Lookups.h"
#include "app/WindowFont.h"
#include "channel/DvkLibrary.h"

namespace {

QStringList argumentList(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
}

int finish(const dvk::app::StartOptions& options)
{
    std::fputs(options.output.toLocal8Bit().constData(), stdout);
    std::fputs(options.error.toLocal8Bit().constData(), stderr);
    return options.exitCode;
}

// The folder the reply file goes to. Installed, the program's folder is the system's, and
// root could write there: it must not get a user's file, so the reply goes to the cache.
QString replyFolder()
{
    const QString program = QCoreApplication::applicationDirPath();
    const QString installed = QStringLiteral(DVK_INSTALL_BINDIR);
    return QFileInfo(program).canonicalFilePath() == QFileInfo(installed).canonicalFilePath() ? QString()
                                                                                              : program;
}

}  // namespace

int main(int argc, char* argv[])
{
    const QString version = QStringLiteral(DVK_VERSION);
    // --version and --help answer before the windowing system is asked for a display.
    const dvk::app::StartOptions early = dvk::app::earlyCommandLine(argumentList(argc, argv), version);
    if (early.action == dvk::app::StartOptions::Action::Exit) return finish(early);

    QApplication app(argc, argv);
    QApplication::setApplicationVersion(version);
    const dvk::app::StartOptions options = dvk::app::parseCommandLine(QApplication::arguments(), version);
    if (options.action == dvk::app::StartOptions::Action::Exit) return finish(options);
    // Before the library exists, so its first connect reads them.
    dvk::app::applyLibrarySettings(options);
    app.setFont(dvk::app::windowFont());

    dvk::app::SystemDesktop desktop;
    const QString title = dvk::app::applicationTitle();
    dvk::app::ModalPickerRunner pickers(desktop, title);
    const std::unique_ptr<dvk::channel::ClientLibrary> library = dvk::channel::makeDvkLibrary();
    const dvk::app::Environment env{*library,
                                    desktop,
                                    pickers,
                                    dvk::app::formatSettingsFromLocale(QLocale::system()),
                                    [] { return dvk::text::systemToday(); },
                                    replyFolder(),
                                    title,
                                    options.historyLimit};

    TForm1 Form1(env);
    Form1.show();
    return QApplication::exec();
}
