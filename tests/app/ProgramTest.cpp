// The program itself, run as a user runs it: its command line answers before any window.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An exit code of -1 means the program did not start or finish in time, -2 that it crashed;
// anything else comes from the program. A check for 0 fails on both.
struct Run {
    int exitCode = -1;
    QString out, err;
};

// No display at all: --version and --help must not need one.
Run runProgram(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Dropped as well, so that a platform set for the test run, such as offscreen, cannot hide a
    // need for a display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(DVKDEMO_PATH), arguments);
    Run run;
    // False on a timeout of 20 seconds and also when the program could not be started. The second
    // wait lets the killed process end before its QProcess is destroyed.
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    // The exit code has a meaning only after a normal exit.
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -2;
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(program.readAllStandardError());
    return run;
}

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void versionPrintsTheProjectVersion()
    {
        const Run run = runProgram({QStringLiteral("--version")});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, QStringLiteral("DVKDemo " DVK_VERSION "\n"));
        QCOMPARE(run.err, QString());
    }

    void helpListsTheOptions()
    {
        const Run run = runProgram({QStringLiteral("--help")});
        QCOMPARE(run.exitCode, 0);
        for (const char* option : {"--server <NAME>", "--database <PATH>", "--version", "--help"})
            QVERIFY2(run.out.contains(QLatin1String(option)), option);
    }
};

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"
