/*
 * Turns the argument list into a StartOptions that tells the caller to run or to exit with a text
 * and a code. Both entry points build a fresh Parser and share answered(): the early one ignores
 * parse errors, the full one reports them and then checks the values. Nothing is printed and the
 * process is not ended here. applyLibrarySettings later passes the connection options on through
 * the environment.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace dvk::app {
namespace {

constexpr QLatin1StringView kProgram("DVKDemo");
// Every send kept holds its request and reply: bounded, so a long session cannot eat memory.
constexpr uint kMostHistory = 10000;

// The member order matters: parser must be built before help and version, whose initializers call
// it. The other options become known to it only through addOption in the constructor.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Connect to the Velquora server NAME (host, host:port or URL)."),
                              QStringLiteral("NAME")};
    QCommandLineOption database{QStringLiteral("database"),
                                QStringLiteral("Use the database at PATH with the embedded engine."),
                                QStringLiteral("PATH")};
    QCommandLineOption history{
        QStringLiteral("history"),
        QStringLiteral("Keep the last N sends in the console's history (default 50, at most "
                       "10000, 0 for none)."),
        QStringLiteral("N")};

    Parser()
    {
        // "-style" is one word the toolkit takes, never the letters s, t, y, l and e.
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            QStringLiteral("Velquora DVK demo: enter a sales document and send it."));
        parser.addOption(server);
        parser.addOption(database);
        parser.addOption(history);
    }

    // Answers --version and --help; Run when neither is asked.
    StartOptions answered(const QStringList& arguments, const QString& programVersion) const
    {
        // Starts as Run with code 0. With both options given, --version wins.
        StartOptions out;
        // "/opt/x/DVKDemo" gives "DVKDemo"; an empty list falls back to the fixed name.
        const QString name = arguments.isEmpty() ? QString(kProgram) : QFileInfo(arguments[0]).fileName();
        if (parser.isSet(version)) {
            out.action = StartOptions::Action::Exit;
            out.output = QString(kProgram) + QLatin1Char(' ') + programVersion + QLatin1Char('\n');
        } else if (parser.isSet(help)) {
            out.action = StartOptions::Action::Exit;
            // helpText() names the program by the application object, which may not exist yet.
            const QString text = parser.helpText();
            // Puts its own usage line in place of the first line of the help text and keeps the
            // rest from the first '\n' on. The help text is joined after arg(), so a '%' in it is
            // left alone.
            out.output =
                QStringLiteral("Usage: %1 [options]").arg(name) + text.mid(text.indexOf(QLatin1Char('\n')));
        }
        return out;
    }
};

}  // namespace

StartOptions earlyCommandLine(const QStringList& arguments, const QString& version)
{
    Parser p;
    (void)p.parser.parse(arguments);  // unknown options wait for the full parse
    return p.answered(arguments, version);
}

StartOptions parseCommandLine(const QStringList& arguments, const QString& version)
{
    Parser p;
    // parse() returns false on an error, where process() would print and end the program itself.
    if (!p.parser.parse(arguments)) {
        StartOptions failed;
        failed.action = StartOptions::Action::Exit;
        failed.exitCode = 1;
        failed.error = p.parser.errorText() + QLatin1Char('\n');
        return failed;
    }
    StartOptions out = p.answered(arguments, version);
    // Comes before the checks below, so "--help extra" shows the help with code 0 instead of an
    // error about "extra".
    if (out.action == StartOptions::Action::Exit) return out;
    if (!p.parser.positionalArguments().isEmpty()) {
        out.action = StartOptions::Action::Exit;
        out.exitCode = 1;
        out.error = QStringLiteral("Unexpected argument '%1'.\n").arg(p.parser.positionalArguments().front());
        return out;
    }
    // An option not given has an empty value, which applyLibrarySettings takes as "leave the
    // environment alone".
    out.server = p.parser.value(p.server);
    out.database = p.parser.value(p.database);
    // Without the option the default of 50 stays; reading its empty value would fail as a number.
    if (p.parser.isSet(p.history)) {
        bool number = false;
        const uint n = p.parser.value(p.history).toUInt(&number);
        // "abc" and "-1" fail the conversion, "10001" fails the bound; 0 and 10000 both pass.
        if (!number || n > kMostHistory) {
            out.action = StartOptions::Action::Exit;
            out.exitCode = 1;
            // The user's text is filled in last, so a "%1" typed there is not replaced by the
            // limit.
            out.error = QStringLiteral("--history takes a number from 0 to %1, not '%2'.\n")
                            .arg(kMostHistory)
                            .arg(p.parser.value(p.history));
            return out;
        }
        out.historyLimit = n;
    }
    return out;
}

void applyLibrarySettings(const StartOptions& options)
{
    if (!options.server.isEmpty()) qputenv("DVK_SERVER", options.server.toLocal8Bit());
    if (!options.database.isEmpty()) qputenv("DVK_DATABASE", options.database.toLocal8Bit());
}

}  // namespace dvk::app
