// Whatever lands in a bound box of the data tab (pasted, so the key filter never sees it),
// under either decimal separator: the field takes a value it can hold, or it refuses with
// the field's own message, keeps its value and the box keeps the text and the focus.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <string>

#include "app/AnsiText.h"
#include "app/widgets/DBEdit.h"
#include "clientdata/ClientDataSet.h"
#include "support/WindowHarness.h"

using dvk::app::DBEdit;
using dvk::app::testing::WindowHarness;

namespace {

// Pastes text into the data tab's bound boxes and checks what happens when the focus leaves them.
// The data slot lays out the rows once for each decimal separator, and the test slot then runs
// once per row in a window of its own, built with that separator. A row with an empty refusal
// expects the box to show a given text and no error. Otherwise one error must appear, the focus
// must come back and Escape must bring the earlier text back.
dvk::text::FormatSettings withDecimal(char separator)
{
    dvk::text::FormatSettings fs = dvk::text::FormatSettings::invariant();
    fs.decimalSeparator = separator;
    return fs;
}

}  // namespace

class BadInputBoundBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void pastedTextIsTakenOrRefusedWhole_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");    // the box after leaving it; when refused, the pasted text
        QTest::addColumn<QString>("refusal");  // the error box's text; empty when taken

        // Far longer than a box holds: 32767 characters is the default maximum length of a
        // QLineEdit, so the rows for boxes without a shorter limit expect the paste cut there, in
        // the box and in the message alike.
        const QString big = QString(1024 * 1024, QLatin1Char('9'));
        for (const char separator : {'.', ','}) {
            const QString sep{QLatin1Char(separator)};
            const QString other{QLatin1Char(separator == '.' ? ',' : '.')};
            // The separator is part of the row name because each input is added twice, and the two
            // runs could not be told apart in a report otherwise.
            const auto row = [&](const char* box, const char* what, const QString& pasted,
                                 const QString& shown, const QString& refusal) {
                QTest::addRow("%s %s, separator %c", box, what, separator)
                    << box << separator << pasted << shown << refusal;
            };
            const auto notAFloat = [](const QString& text, const char* field) {
                return QStringLiteral("'%1' is not a valid floating point value for field '%2'")
                    .arg(text, QLatin1String(field));
            };
            for (const char* box : {"DBEdit6", "DBEdit7"}) {
                // The comparison goes through QLatin1String because == on two char pointers would
                // compare addresses and not the names.
                const char* field = QLatin1String(box) == QLatin1String("DBEdit6") ? "PRIMARYQTY" : "PRICE";
                row(box, "own separator", QStringLiteral("1") + sep + QStringLiteral("5"),
                    QStringLiteral("1") + sep + QStringLiteral("5"), QString());
                // With a point as separator this pastes 1,5. It must be refused, not read as 15 or
                // cut to 1.
                row(box, "other separator", QStringLiteral("1") + other + QStringLiteral("5"),
                    QStringLiteral("1") + other + QStringLiteral("5"),
                    notAFloat(QStringLiteral("1") + other + QStringLiteral("5"), field));
                row(box, "too large for a double", QStringLiteral("1E400"), QStringLiteral("1E400"),
                    notAFloat(QStringLiteral("1E400"), field));
                // 1E-400 lies below the smallest double, about 4.9E-324, and is taken as 0, while
                // 1E400 above lies past the largest, about 1.8E308, and is refused.
                row(box, "too small becomes zero", QStringLiteral("1E-400"), QStringLiteral("0"), QString());
                row(box, "not a number", QStringLiteral("NAN"), QStringLiteral("NAN"),
                    notAFloat(QStringLiteral("NAN"), field));
                row(box, "infinity", QStringLiteral("INF"), QStringLiteral("INF"),
                    notAFloat(QStringLiteral("INF"), field));
                row(box, "letters", QStringLiteral("δώδεκα"), QStringLiteral("δώδεκα"),
                    notAFloat(QStringLiteral("δώδεκα"), field));
                row(box, "a line break inside", QStringLiteral("1\n2"), QStringLiteral("1\n2"),
                    notAFloat(QStringLiteral("1\n2"), field));
                row(box, "a megabyte of digits", big, big.left(32767), notAFloat(big.left(32767), field));
            }
            row("DBEdit1", "29 February of a common year", QStringLiteral("29/2/2023"),
                QStringLiteral("29/2/2023"), QStringLiteral("'29/2/2023' is not a valid date and time."));
            row("DBEdit1", "year 10000", QStringLiteral("1/1/10000"), QStringLiteral("1/1/10000"),
                QStringLiteral("'1/1/10000' is not a valid date and time."));
            row("DBEdit1", "the last moment", QStringLiteral("31/12/9999 23:59:59"),
                QStringLiteral("31/12/9999 23:59:59"), QString());
            row("DBEdit1", "a megabyte of digits", big, big.left(32767),
                QStringLiteral("'%1' is not a valid date and time.").arg(big.left(32767)));
            // Text that is too long is not an error: of the 18 letters pasted the first 15 stay
            // and the focus moves on.
            row("DBEdit2", "longer than the field", QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣ"),
                QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ"), QString());
            // Each character the code page lacks turns into one question mark, so four characters
            // stay four.
            row("DBEdit3", "characters outside the code page", QStringLiteral("Α中Б€"),
                QStringLiteral("Α??€"), QString());
            row("DBEdit4", "control characters", QStringLiteral("A\tB\x01"), QStringLiteral("A\tB\x01"),
                QString());
            row("DBEdit5", "a megabyte", big, big.left(65), QString());
        }
    }
    void pastedTextIsTakenOrRefusedWhole()
    {
        QFETCH(QString, box);
        QFETCH(char, separator);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(QString, refusal);
        WindowHarness h(withDecimal(separator));
        h.logIn();
        h.showActive();
        // The row carries the box's object name, so a renamed box fails at the next check and not
        // on a null pointer.
        auto* edit = h.form->findChild<DBEdit*>(box);
        QVERIFY(edit);
        edit->setFocus();
        // Taken after the login, which may fill boxes, and before the paste: this is the text
        // Escape has to bring back.
        const std::string before = edit->text().toStdString();
        QApplication::clipboard()->setText(pasted);
        // With everything selected the paste replaces the old text; without this it would be
        // inserted into it.
        edit->selectAll();
        edit->paste();
        // Leaving the box is what makes it check its text and write the field.
        h.form->EdUser->setFocus();
        QCoreApplication::processEvents();  // a refusal is shown once the focus change is over

        if (refusal.isEmpty()) {
            // The message argument can be evaluated even when the check passes, so the condition
            // keeps errors[0] from being read on an empty list.
            QVERIFY2(h.desktop.errors.empty(),
                     qPrintable(h.desktop.errors.empty() ? QString() : h.desktop.errors[0].message));
            // Comparing 200 characters and then the length keeps a failure report readable when
            // the text runs to thousands of digits.
            QCOMPARE(edit->text().left(200), shown.left(200));
            QCOMPARE(edit->text().size(), shown.size());
        } else {
            QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
            QCOMPARE(h.desktop.errors[0].message.left(200), refusal.left(200));
            QCOMPARE(edit->text().size(), shown.size());
            QVERIFY(edit->hasFocus());
            QTest::keyClick(edit, Qt::Key_Escape);
            // Escape reloads the box from its field, so the earlier text shows that the refused
            // paste never reached the field.
            QCOMPARE(edit->text().toStdString(), before);
        }
    }
};

QTEST_MAIN(BadInputBoundBoxesTest)
#include "BadInputBoundBoxesTest.moc"
