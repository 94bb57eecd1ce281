// The window's small rules: the error box's caption and full stop, the password mask, the
// user's formats from the locale, the crossing between code page text and QString.
#include <QTest>

#include "app/AnsiText.h"
#include "app/ErrorBox.h"
#include "app/FormatsFromLocale.h"
#include "app/PasswordMask.h"

using dvk::app::kPasswordMask;

class AppPartsTest : public QObject {
    Q_OBJECT

private slots:
    void titleFromTheExecutableName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("the program") << "/opt/dvk/DVKDemo"
                                     << "Dvkdemo";
        QTest::newRow("cut at the first full stop") << "/x/DVK.Demo.exe"
                                                    << "Dvk";
        QTest::newRow("first character kept as it is") << "dVKDemo"
                                                       << "dvkdemo";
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
        QTest::newRow("builder's line") << " <AUTHDATA USER=\"u\" PASSWORD=\"p&amp;q\" />"
                                        << " <AUTHDATA USER=\"u\" PASSWORD=\"********\" />";
        QTest::newRow("empty password hides nothing") << " <AUTHDATA USER=\"u\" PASSWORD=\"\" />"
                                                      << " <AUTHDATA USER=\"u\" PASSWORD=\"\" />";
        QTest::newRow("every occurrence") << "<A PASSWORD=\"1\"/><B PASSWORD=\"2\"/>"
                                          << "<A PASSWORD=\"********\"/><B PASSWORD=\"********\"/>";
        QTest::newRow("a longer attribute name is not the password") << "<A OLDPASSWORD=\"x\"/>"
                                                                     << "<A OLDPASSWORD=\"x\"/>";
        QTest::newRow("unterminated value left alone") << "<A PASSWORD=\"x"
                                                       << "<A PASSWORD=\"x";
    }
    void passwordMask()
    {
        QFETCH(QString, document);
        QFETCH(QString, masked);
        QCOMPARE(QString::fromStdString(dvk::app::maskPassword(document.toStdString())), masked);
    }

    void maskIsReplacedOnlyWhereItStands_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("sent");
        QTest::newRow("mask gets the escaped password") << "<A USER=\"********\" PASSWORD=\"********\"/>"
                                                        << "<A USER=\"********\" PASSWORD=\"a&amp;b\"/>";
        QTest::newRow("typed password sent as typed") << "<A PASSWORD=\"*******\"/>"
                                                      << "<A PASSWORD=\"*******\"/>";
        QTest::newRow("mask in text is not a password") << "******** PASSWORD"
                                                        << "******** PASSWORD";
    }
    void maskIsReplacedOnlyWhereItStands()
    {
        QFETCH(QString, document);
        QFETCH(QString, sent);
        QCOMPARE(QString::fromStdString(dvk::app::unmaskPassword(document.toStdString(), "a&amp;b")), sent);
    }

    void formatsFromTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<char>("decimal");
        QTest::addColumn<char>("dateSeparator");
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("longTime");
        // Two-digit years are widened: the date goes to the server, where "26" is ambiguous.
        QTest::newRow("greek") << "el_GR" << ',' << '/' << "d/M/yyyy"
                               << "h:nn:ss AM/PM";
        QTest::newRow("german") << "de_DE" << ',' << '.' << "dd/MM/yyyy"
                                << "hh:nn:ss";
        QTest::newRow("american") << "en_US" << '.' << '/' << "M/d/yyyy"
                                  << "h:nn:ss AM/PM";
        QTest::newRow("swedish, year first") << "sv_SE" << ',' << '-' << "yyyy/MM/dd"
                                             << "hh:nn:ss";
        QTest::newRow("month names fall back to the default") << "C" << '.' << '/' << "d/M/yyyy"
                                                              << "hh:nn:ss";
        QTest::newRow("time with words falls back to the default") << "ja_JP" << '.' << '/' << "yyyy/MM/dd"
                                                                   << "hh:nn:ss";
    }
    void formatsFromTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(char, decimal);
        QFETCH(char, dateSeparator);
        QFETCH(QString, shortDate);
        QFETCH(QString, longTime);
        const dvk::text::FormatSettings fs = dvk::app::formatSettingsFromLocale(QLocale(locale));
        QCOMPARE(fs.decimalSeparator, decimal);
        QCOMPARE(fs.dateSeparator, dateSeparator);
        QCOMPARE(QString::fromStdString(fs.shortDateFormat), shortDate);
        QCOMPARE(QString::fromStdString(fs.longTimeFormat), longTime);
    }

    void timePatterns_data()
    {
        QTest::addColumn<QString>("qt");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<char>("separator");
        QTest::newRow("24-hour") << "HH:mm:ss"
                                 << "hh:nn:ss" << ':';
        QTest::newRow("12-hour with zone") << "h:mm:ss AP t"
                                           << "h:nn:ss AM/PM" << ':';
        QTest::newRow("dotted") << "H.mm.ss"
                                << "h:nn:ss" << '.';
    }
    void timePatterns()
    {
        QFETCH(QString, qt);
        QFETCH(QString, platform);
        QFETCH(char, separator);
        char found = ':';
        QCOMPARE(QString::fromStdString(dvk::app::longTimePattern(qt, found)), platform);
        QCOMPARE(found, separator);
    }

    void everyCodePageByteSurvivesTheWidgetEdge()
    {
        for (int b = 1; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const QString shown = dvk::app::fromAnsi(byte);
            QCOMPARE(shown.size(), 1);
            QVERIFY2(dvk::app::toAnsi(shown) == byte, qPrintable(QString::number(b, 16)));
            QVERIFY(dvk::app::fitsAnsi(shown));
        }
        QVERIFY(!dvk::app::fitsAnsi(QStringLiteral("中")));
        QCOMPARE(dvk::app::toAnsi(QStringLiteral("中")), std::string("?"));
    }
};

QTEST_GUILESS_MAIN(AppPartsTest)
#include "AppPartsTest.moc"
