#pragma once
// The program's command line: --version, --help, and where the client library connects
// (--server, --database), handed to the library through its environment settings.
#include <QString>
#include <QStringList>
#include <cstddef>

namespace dvk::app {

struct StartOptions {
    enum class Action { Run, Exit };
    Action action = Action::Run;
    int exitCode = 0;
    QString output;  // for standard output, on Exit with code 0
    QString error;   // for standard error, on Exit with another code
    QString server;
    QString database;
    std::size_t historyLimit = 50;  // sends the console's history keeps
};

// arguments: the program's, its name first. Options the windowing toolkit takes for itself
// (-platform, -style, …) must be gone already, except when only --version or --help is
// asked, which win over everything else so they work without a display.
StartOptions parseCommandLine(const QStringList& arguments, const QString& version);
// Only whether --version or --help is asked; everything else is left for parseCommandLine.
StartOptions earlyCommandLine(const QStringList& arguments, const QString& version);

// Sets DVK_SERVER and DVK_DATABASE for the options given; the library reads them on its
// first connect. Options not given leave the environment as it is.
void applyLibrarySettings(const StartOptions& options);

}  // namespace dvk::app
