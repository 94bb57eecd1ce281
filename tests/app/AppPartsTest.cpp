// The window's small rules: the error box's caption and full stop, the password mask, the
// user's formats from the locale, the crossing between code page text and QString, the
// command line.
#include <QTest>

#include "app/AnsiText.h"
#include "app/CommandLine.h"
#include "app/ErrorBox.h"
#include "app/FormatsFromLocale.h"
#include "app/PasswordMask.h"
#include "text/ValueText.h"

using dvk::app::kPasswordMask;

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the test of
// the same name, which then runs once for each row. The names and types given to addColumn must
// match the QFETCH lines; a mismatch shows only at run time. A failed QCOMPARE or QVERIFY returns
// from the slot at once, so the checks after it do not run for that row.
class AppPartsTest : public QObject {
    Q_OBJECT

private slots:
    // The title is the file name up to its first full stop, with everything after the first
    // character in small letters: "/x/DVK.Demo.exe" gives "DVK", then "Dvk".
    void titleFromTheExecutableName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("the program") << "/opt/dvk/DVKDemo"
                                     << "Dvkdemo";
        QTest::newRow("cut at the first full stop") << "/x/DVK.Demo.exe"
                                                    << "Dvk";
        // Tells keeping the first character apart from making it a capital, which would give
        // "Dvkdemo".
        QTest::newRow("first character kept as it is") << "dVKDemo"
                                                       << "dvkdemo";
        // The folder has to go before the cut at the full stop; the other way round "/a.b/Prog"
        // would be cut down to "/a".
        QTest::newRow("folder with a full stop ignored") << "/a.b/Prog"
                                                         << "Prog";
        QTest::newRow("leading full stop leaves nothing") << "/x/.hidden"
                                                          << "";
    }
    void titleFromTheExecutableName()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(dvk::app::applicationTitle(path), title);
    }

    // The rows agree with one comparison: a last character above '.' (0x2E) gets a full stop
    // added, and '.' itself or anything below it does not. So '>' (0x3E) and digits get one, while
    // ')' (0x29), ',' (0x2C) and a line feed (0x0A) do not.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Invalid data packet"
                                << "Invalid data packet.";
        QTest::newRow("digit") << "Error 42"
                               << "Error 42.";
        QTest::newRow("greater-than sign") << "<ERROR/>"
                                           << "<ERROR/>.";
        QTest::newRow("greek letter") << "Λάθος"
                                      << "Λάθος.";
        // With the hyphen row below, this pins the rule on both sides of 0x2E: 0x2F gets the full
        // stop, 0x2D does not.
        QTest::newRow("slash (0x2F) is above the full stop") << "a/"
                                                             << "a/.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation mark") << "No!"
                                          << "No!";
        QTest::newRow("closing parenthesis") << "List index out of bounds (0)"
                                             << "List index out of bounds (0)";
        QTest::newRow("comma") << "a,"
                               << "a,";
        QTest::newRow("hyphen (0x2D)") << "a-"
                                       << "a-";
        QTest::newRow("quote") << "field 'PRICE'"
                               << "field 'PRICE'";
        QTest::newRow("space") << "a "
                               << "a ";
        QTest::newRow("line break") << "a\r\n"
                                    << "a\r\n";
        // There is no last character to look at, and the text must stay empty rather than become a
        // lone full stop.
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(dvk::app::withFullStop(message), shown);
    }

    void passwordMask_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("masked");
        // The mask is eight asterisks whatever the value's length: the seven characters of
        // "p&amp;q" here and the single "1" further down both give eight, so the length is not
        // shown either.
        QTest::newRow("builder's line") << " <AUTHDATA USER=\"u\" PASSWORD=\"p&amp;q\" />"
                                        << " <AUTHDATA USER=\"u\" PASSWORD=\"********\" />";
        QTest::newRow("empty password hides nothing") << " <AUTHDATA USER=\"u\" PASSWORD=\"\" />"
                                                      << " <AUTHDATA USER=\"u\" PASSWORD=\"\" />";
        QTest::newRow("every occurrence") << "<A PASSWORD=\"1\"/><B PASSWORD=\"2\"/>"
                                          << "<A PASSWORD=\"********\"/><B PASSWORD=\"********\"/>";
        // OLDPASSWORD="x" contains PASSWORD="x" as it stands, so a bare search for the attribute's
        // name would mask it. What comes before the name counts too.
        QTest::newRow("a longer attribute name is not the password") << "<A OLDPASSWORD=\"x\"/>"
                                                                     << "<A OLDPASSWORD=\"x\"/>";
        // Without a closing quote the value has no known end, so nothing is replaced.
        QTest::newRow("unterminated value left alone") << "<A PASSWORD=\"x"
                                                       << "<A PASSWORD=\"x";
    }
    void passwordMask()
    {
        QFETCH(QString, document);
        QFETCH(QString, masked);
        QCOMPARE(QString::fromStdString(dvk::app::maskPassword(document.toStdString())), masked);
    }

    // The way back from maskPassword: a document whose password is still the mask gets the real
    // one, and one the user has typed over is sent as it is.
    void maskIsReplacedOnlyWhereItStands_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("sent");
        // USER holds the same eight asterisks, so replacing the mask wherever it occurs would put
        // the password into the user's name as well.
        QTest::newRow("mask gets the escaped password") << "<A USER=\"********\" PASSWORD=\"********\"/>"
                                                        << "<A USER=\"********\" PASSWORD=\"a&amp;b\"/>";
        // Seven asterisks, one short of the mask: only the exact mask counts as untouched.
        QTest::newRow("typed password sent as typed") << "<A PASSWORD=\"*******\"/>"
                                                      << "<A PASSWORD=\"*******\"/>";
        QTest::newRow("mask in text is not a password") << "******** PASSWORD"
                                                        << "******** PASSWORD";
    }
    void maskIsReplacedOnlyWhereItStands()
    {
        QFETCH(QString, document);
        QFETCH(QString, sent);
        // The password is passed already escaped and must go in unchanged; escaping it again would
        // give "a&amp;amp;b".
        QCOMPARE(QString::fromStdString(dvk::app::unmaskPassword(document.toStdString(), "a&amp;b")), sent);
    }

    void formatsFromTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<char>("decimal");
        QTest::addColumn<char>("dateSeparator");
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("longTime");
        QTest::addColumn<QString>("am");
        QTest::addColumn<QString>("pm");
        // Two-digit years are widened: the date goes to the server, where "26" is ambiguous.
        // The designators are the locale's, in the case its pattern shows them ("AP": capitals).
        QTest::newRow("greek") << "el_GR" << ',' << '/' << "d/M/yyyy"
                               << "h:nn:ss AMPM"
                               << "Π.Μ."
                               << "Μ.Μ.";
        // The short date has '/' between its parts in each of these rows, and the character really
        // shown is carried apart in dateSeparator: here dd/MM/yyyy with '.', in the Swedish row
        // yyyy/MM/dd with '-'.
        QTest::newRow("german") << "de_DE" << ',' << '.' << "dd/MM/yyyy"
                                << "hh:nn:ss"
                                << "AM"
                                << "PM";
        QTest::newRow("american") << "en_US" << '.' << '/' << "M/d/yyyy"
                                  << "h:nn:ss AMPM"
                                  << "AM"
                                  << "PM";
        // The time pattern has no AMPM, yet the locale's own designators are still expected in the
        // settings.
        QTest::newRow("swedish, year first") << "sv_SE" << ',' << '-' << "yyyy/MM/dd"
                                             << "hh:nn:ss"
                                             << "fm"
                                             << "em";
        QTest::newRow("month names fall back to the default") << "C" << '.' << '/' << "d/M/yyyy"
                                                              << "hh:nn:ss"
                                                              << "AM"
                                                              << "PM";
        // A character the code page lacks turns into '?' in toAnsi, as the last test shows, so
        // such designators are not taken over at all.
        QTest::newRow("designators outside the code page keep AM and PM")
            << "ja_JP" << '.' << '/' << "yyyy/MM/dd"
            << "hh:nn:ss"
            << "AM"
            << "PM";
    }
    void formatsFromTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(char, decimal);
        QFETCH(char, dateSeparator);
        QFETCH(QString, shortDate);
        QFETCH(QString, longTime);
        QFETCH(QString, am);
        QFETCH(QString, pm);
        const dvk::text::FormatSettings fs = dvk::app::formatSettingsFromLocale(QLocale(locale));
        QCOMPARE(fs.decimalSeparator, decimal);
        QCOMPARE(fs.dateSeparator, dateSeparator);
        QCOMPARE(QString::fromStdString(fs.shortDateFormat), shortDate);
        QCOMPARE(QString::fromStdString(fs.longTimeFormat), longTime);
        // The designators are code page bytes, which fromAnsi reads; fromStdString expects UTF-8
        // and would spoil the Greek ones. The patterns above are plain ASCII, where the two agree.
        QCOMPARE(dvk::app::fromAnsi(fs.timeAmString), am);
        QCOMPARE(dvk::app::fromAnsi(fs.timePmString), pm);
    }

    // Under a Greek locale an afternoon time shows the locale's designator and is read back
    // from it however the user types its case.
    void greekDesignatorsFormatAndParse_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("hour");
        QTest::newRow("as shown") << "15/12/2026 2:30:00 Μ.Μ." << 14;
        QTest::newRow("small letters") << "15/12/2026 2:30 μ.μ." << 14;
        QTest::newRow("mixed case") << "15/12/2026 9:05:00 π.Μ." << 9;
        // Twelve with the morning designator is hour 0, not 12.
        QTest::newRow("twelve in the morning") << "15/12/2026 12:00:01 Π.Μ." << 0;
        QTest::newRow("Latin designator still read") << "15/12/2026 2:30:00 PM" << 14;
        // With no designator the hour is taken as written, even though this locale's own pattern
        // is a 12-hour one.
        QTest::newRow("24-hour text") << "15/12/2026 14:30:00" << 14;
    }
    void greekDesignatorsFormatAndParse()
    {
        QFETCH(QString, typed);
        QFETCH(int, hour);
        const dvk::text::FormatSettings fs =
            dvk::app::formatSettingsFromLocale(QLocale(QStringLiteral("el_GR")));
        // A fixed day keeps the test independent of the clock. It would supply the year only for a
        // date typed without one or with a short one, and each row types all four digits.
        const dvk::text::DateTime today = *dvk::text::DateTime::fromParts(2026, 3, 14);
        const auto parsed = dvk::text::parseDateTime(dvk::app::toAnsi(typed), fs, today);
        // Returns before parsed is dereferenced when the text was refused.
        QVERIFY(parsed);
        int h = 0, m = 0, s = 0, ms = 0;
        parsed->toTime(h, m, s, ms);
        QCOMPARE(h, hour);
        // The formatting half does not depend on the row: 14:30 through "h:nn:ss AMPM" must give
        // 2:30:00 with the afternoon designator.
        const dvk::text::DateTime afternoon = *dvk::text::DateTime::fromParts(2026, 12, 15, 14, 30);
        QCOMPARE(dvk::app::fromAnsi(dvk::text::formatDateTime(afternoon, fs)),
                 QStringLiteral("15/12/2026 2:30:00 Μ.Μ."));
    }

    void designatorCaseFollowsThePattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("shown");
        QTest::newRow("AP: capitals") << "h:mm AP"
                                      << "Μ.Μ.";
        QTest::newRow("ap: small letters") << "h:mm ap"
                                           << "μ.μ.";
        // Mixed case asks for no change, so the designator comes back as it was handed in.
        QTest::newRow("Ap: as the locale writes it") << "h:mm Ap"
                                                     << "μ.μ.";
        QTest::newRow("A alone: capitals") << "h:mm A"
                                           << "Μ.Μ.";
        QTest::newRow("quoted letters are text") << "'at' h:mm ap"
                                                 << "μ.μ.";
    }
    void designatorCaseFollowsThePattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, shown);
        // The designator goes in with small letters, so capitals in a result can come only from
        // the letters in the pattern.
        QCOMPARE(dvk::app::designatorAsShown(pattern, QStringLiteral("μ.μ.")), shown);
    }

    // Rows ending with exit code 0 look for their text in the normal output, and those ending with
    // 1 in the error text. An output column left as QString() is not looked at when the program
    // runs.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");    // -1: the program runs
        QTest::addColumn<QString>("output");  // a part of it
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::newRow("nothing: the program runs")
            << QStringList{} << -1 << QString() << QString() << QString();
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "DVKDemo 1.2.3\n"
                                   << QString() << QString();
        QTest::newRow("--help lists the options")
            << QStringList{"--help"} << 0 << "--database <PATH>" << QString() << QString();
        QTest::newRow("--server") << QStringList{"--server", "vlq.example:8444"} << -1 << QString()
                                  << "vlq.example:8444" << QString();
        // Both ways of giving a value are covered: after '=' here, as the next argument in the row
        // above.
        QTest::newRow("--database=") << QStringList{"--database=/srv/v.db"} << -1 << QString() << QString()
                                     << "/srv/v.db";
        QTest::newRow("an unknown option")
            << QStringList{"--colour"} << 1 << "colour" << QString() << QString();
        QTest::newRow("a stray argument")
            << QStringList{"file.xml"} << 1 << "file.xml" << QString() << QString();
        QTest::newRow("--server without its name")
            << QStringList{"--server"} << 1 << "server" << QString() << QString();
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, server);
        QFETCH(QString, database);
        // The parser expects the program's own path first, as in argv, so the rows can list just
        // what the user types.
        arguments.prepend(QStringLiteral("/usr/bin/DVKDemo"));
        const dvk::app::StartOptions o = dvk::app::parseCommandLine(arguments, QStringLiteral("1.2.3"));
        if (exitCode < 0) {
            QCOMPARE(o.action, dvk::app::StartOptions::Action::Run);
        } else {
            QCOMPARE(o.action, dvk::app::StartOptions::Action::Exit);
            QCOMPARE(o.exitCode, exitCode);
            QVERIFY2((exitCode == 0 ? o.output : o.error).contains(output), qPrintable(o.output + o.error));
        }
        // Checked for the rows that exit as well, where both must be empty. A null QString equals
        // an empty one, so QString() in a row matches either.
        QCOMPARE(o.server, server);
        QCOMPARE(o.database, database);
    }

    void historyOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("kept");  // -1: refused with exit code 1
        // 50 is the limit when the option is absent.
        QTest::newRow("not given") << QStringList{} << 50;
        QTest::newRow("a number") << QStringList{"--history", "5"} << 5;
        QTest::newRow("none kept") << QStringList{"--history=0"} << 0;
        QTest::newRow("the most") << QStringList{"--history", "10000"} << 10000;
        // One over the limit is refused, not cut down to 10000.
        QTest::newRow("over the most") << QStringList{"--history", "10001"} << -1;
        QTest::newRow("not a number") << QStringList{"--history", "lots"} << -1;
        // The -1 in the argument is what the user typed; the -1 in the kept column is the table's
        // sign for refused.
        QTest::newRow("negative") << QStringList{"--history=-1"} << -1;
    }
    void historyOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, kept);
        arguments.prepend(QStringLiteral("/usr/bin/DVKDemo"));
        const dvk::app::StartOptions o = dvk::app::parseCommandLine(arguments, QStringLiteral("1.2.3"));
        if (kept < 0) {
            QCOMPARE(o.action, dvk::app::StartOptions::Action::Exit);
            QCOMPARE(o.exitCode, 1);
            // The message has to name the option, so the user can tell which argument was refused.
            QVERIFY2(o.error.contains(QStringLiteral("--history")), qPrintable(o.error));
        } else {
            QCOMPARE(o.action, dvk::app::StartOptions::Action::Run);
            // QCOMPARE wants the same type on both sides. The cast cannot wrap, as negative values
            // took the other branch.
            QCOMPARE(o.historyLimit, static_cast<std::size_t>(kept));
        }
    }

    // Before the toolkit has taken its own options, only --version and --help are answered.
    void earlyCommandLineAnswersOnlyVersionAndHelp()
    {
        const QString version = QStringLiteral("1.2.3");
        const auto early = [&](const QStringList& args) {
            return dvk::app::earlyCommandLine(QStringList{QStringLiteral("DVKDemo")} + args, version);
        };
        // parseCommandLine ends with code 1 on an option it does not know; this early pass must
        // step over "-platform" and its value and still find --version behind them.
        QCOMPARE(
            early({QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")})
                .output,
            QStringLiteral("DVKDemo 1.2.3\n"));
        QCOMPARE(early({QStringLiteral("-platform"), QStringLiteral("offscreen")}).action,
                 dvk::app::StartOptions::Action::Run);
        QCOMPARE(early({QStringLiteral("-reverse")}).action, dvk::app::StartOptions::Action::Run);
        QVERIFY(early({QStringLiteral("-h")}).output.startsWith(QStringLiteral("Usage: DVKDemo")));
    }

    // The environment belongs to the whole process, so both variables are put into a known state
    // first and removed at the end, where later tests would otherwise see them.
    void libraryEnvironmentIsSetOnlyForGivenOptions()
    {
        // No server is set in the first call, so this value has to survive it; an empty option
        // must not overwrite or clear the variable.
        qputenv("DVK_SERVER", "kept");
        qunsetenv("DVK_DATABASE");
        dvk::app::StartOptions o;
        o.database = QStringLiteral("/tmp/v.db");
        dvk::app::applyLibrarySettings(o);
        QCOMPARE(qgetenv("DVK_SERVER"), QByteArray("kept"));
        QCOMPARE(qgetenv("DVK_DATABASE"), QByteArray("/tmp/v.db"));
        o.server = QStringLiteral("vlq:8444");
        // The second call now has a server, and a given option wins over the value already in the
        // environment.
        dvk::app::applyLibrarySettings(o);
        QCOMPARE(qgetenv("DVK_SERVER"), QByteArray("vlq:8444"));
        qunsetenv("DVK_SERVER");
        qunsetenv("DVK_DATABASE");
    }

    // Minutes change from mm to nn, the hour letter becomes small with its count kept (HH to hh, H
    // to h), and AP becomes AMPM. The result is written with ':' throughout, and the locale's own
    // separator is handed back apart.
    void timePatterns_data()
    {
        QTest::addColumn<QString>("qt");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<char>("separator");
        QTest::newRow("24-hour") << "HH:mm:ss"
                                 << "hh:nn:ss" << ':';
        // The zone is dropped along with the blank before it; a blank left at the end would fail
        // the comparison.
        QTest::newRow("12-hour with zone") << "h:mm:ss AP t"
                                           << "h:nn:ss AMPM" << ':';
        QTest::newRow("dotted") << "H.mm.ss"
                                << "h:nn:ss" << '.';
    }
    void timePatterns()
    {
        QFETCH(QString, qt);
        QFETCH(QString, platform);
        QFETCH(char, separator);
        // Passed by reference and overwritten: "H.mm.ss" turns the ':' into '.', while the pattern
        // returned still has colons.
        char found = ':';
        QCOMPARE(QString::fromStdString(dvk::app::longTimePattern(qt, found)), platform);
        QCOMPARE(found, separator);
    }

    // Each byte from 1 to 255 must become exactly one QChar and come back as the same byte, so a
    // position in the shown text is also a position in the code page text. Zero is left out.
    void everyCodePageByteSurvivesTheWidgetEdge()
    {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const QString shown = dvk::app::fromAnsi(byte);
            QCOMPARE(shown.size(), 1);
            // Prints the failing byte in hex, as the loop alone would not tell which one it was.
            QVERIFY2(dvk::app::toAnsi(shown) == byte, qPrintable(QString::number(b, 16)));
            QVERIFY(dvk::app::fitsAnsi(shown));
        }
        // toAnsi does not report a loss, it just puts '?', so fitsAnsi is the way to find out
        // beforehand.
        QVERIFY(!dvk::app::fitsAnsi(QStringLiteral("中")));
        QCOMPARE(dvk::app::toAnsi(QStringLiteral("中")), std::string("?"));
    }
};

// Supplies main with a QCoreApplication, so the tests run without a display; a widget could not be
// created here. The moc file is included below because the Q_OBJECT class is defined in this
// source file, not in a header.
QTEST_GUILESS_MAIN(AppPartsTest)
#include "AppPartsTest.moc"
