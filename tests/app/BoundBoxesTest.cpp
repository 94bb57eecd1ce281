// The data tab's bound boxes and series drop-down, typed into as a user would.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "WindowHarness.h"
#include "app/AnsiText.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupComboBox.h"
#include "clientdata/ClientDataSet.h"

using dvk::app::DBEdit;
using dvk::app::testing::WindowHarness;
using dvk::clientdata::DataSetState;
using dvk::text::FormatSettings;

namespace {

FormatSettings withDecimal(char separator)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.decimalSeparator = separator;
    return fs;
}

// Characters outside Latin-1 cannot go through keyClicks; send each as a key event with text.
void typeText(QWidget* box, const QString& text)
{
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace

class BoundBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void typingStartsTheRecordBeforeAnyLogin()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit6->setFocus();
        QTest::keyClicks(h.form->DBEdit6, QStringLiteral("3"));
        QCOMPARE(h.form->FL.state(), DataSetState::Insert);
        QCOMPARE(h.form->FL.recordCount(), 1);
        QVERIFY(h.form->FT.recordCount() == 0);   // only the box's own table
        QVERIFY(h.form->FLPRIMARYQTY->isNull());  // written on leaving the box, not before
        h.form->DBEdit7->setFocus();
        QCOMPARE(h.form->FLPRIMARYQTY->asFloat(), 3.0);
    }

    void floatBoxesTakeOnlyNumberKeys_data()
    {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::newRow("point system takes a point") << '.' << "12.5"
                                                    << "12.5" << 0;
        QTest::newRow("point system refuses a comma") << '.' << "12,5"
                                                      << "125" << 1;
        QTest::newRow("comma system takes a comma") << ',' << "12,5"
                                                    << "12,5" << 0;
        QTest::newRow("comma system refuses a point") << ',' << "12.5"
                                                      << "125" << 1;
        QTest::newRow("sign and exponent") << '.' << "-1E+3e"
                                           << "-1E+3e" << 0;
        QTest::newRow("letters and blanks refused") << '.' << "a1 b"
                                                    << "1" << 3;
    }
    void floatBoxesTakeOnlyNumberKeys()
    {
        QFETCH(char, separator);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        WindowHarness h(withDecimal(separator));
        h.showActive();
        h.form->DBEdit7->setFocus();
        QTest::keyClicks(h.form->DBEdit7, typed);
        QCOMPARE(h.form->DBEdit7->text(), kept);
        QCOMPARE(h.desktop.beeps, beeps);
    }

    void priceTravelsInTheUsersForm_data()
    {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma") << ',' << "12,50" << 12.5 << "12,5";
        QTest::newRow("point") << '.' << "0.25" << 0.25 << "0.25";
        QTest::newRow("exponent") << '.' << "1e3" << 1000.0 << "1000";
        QTest::newRow("blanks around are allowed") << ',' << "  7,5" << 7.5 << "7,5";
    }
    void priceTravelsInTheUsersForm()
    {
        QFETCH(char, separator);
        QFETCH(QString, typed);
        QFETCH(double, stored);
        QFETCH(QString, shown);
        WindowHarness h(withDecimal(separator));
        h.showActive();
        h.form->DBEdit7->setFocus();
        h.form->DBEdit7->setText(typed);  // pasted: blanks do not come through the key filter
        h.form->DBEdit7->setModified(true);
        emit h.form->DBEdit7->textEdited(typed);
        h.form->DBEdit6->setFocus();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->FLPRICE->asFloat(), stored);
        QCOMPARE(h.form->DBEdit7->text(), shown);
    }

    void badTextKeepsTheValueAndTheFocus_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("message");
        QTest::newRow("two decimal separators")
            << "DBEdit7"
            << "7"
            << "1.2.3"
            << "'1.2.3' is not a valid floating point value for field 'PRICE'";
        QTest::newRow("sign inside a number")
            << "DBEdit6"
            << "7"
            << "1-2"
            << "'1-2' is not a valid floating point value for field 'PRIMARYQTY'";
        QTest::newRow("not a date") << "DBEdit1"
                                    << "1/2/2026"
                                    << "32/13/2026"
                                    << "'32/13/2026' is not a valid date and time.";
    }
    void badTextKeepsTheValueAndTheFocus()
    {
        QFETCH(QString, box);
        QFETCH(QString, good);
        QFETCH(QString, bad);
        QFETCH(QString, message);
        WindowHarness h;
        h.showActive();
        auto* edit = h.form->findChild<DBEdit*>(box);
        QVERIFY(edit);
        edit->setFocus();
        QTest::keyClicks(edit, good);
        h.form->EdUser->setFocus();
        QVERIFY(h.desktop.errors.empty());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, bad);
        h.form->EdUser->setFocus();
        QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message, message);  // a closing quote gets no full stop
        QCOMPARE(edit->text(), bad);
        QVERIFY(edit->hasFocus());
        QCOMPARE(edit->selectedText(), bad);
        // The field kept the good value; the box shows it again on Escape.
        QTest::keyClick(edit, Qt::Key_Escape);
        QCOMPARE(edit->text(), good);
    }

    // Pressing the send button with a refused price must not send the old price.
    void aClickThatMeetsARefusedTextDoesNotReachTheButton()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit7->setFocus();
        QTest::keyClicks(h.form->DBEdit7, QStringLiteral("1.2.3"));
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
        QVERIFY(h.library.documents.empty());
        QVERIFY(h.form->DBEdit7->hasFocus());
        // The next click is the user's own again.
        QTest::keyClick(h.form->DBEdit7, Qt::Key_Escape);
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        QCOMPARE(h.library.documents.size(), size_t{1});
    }

    void emptyTextStoresNull()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit6->setFocus();
        QTest::keyClicks(h.form->DBEdit6, QStringLiteral("2"));
        h.form->DBEdit7->setFocus();
        QCOMPARE(h.form->FLPRIMARYQTY->asFloat(), 2.0);
        h.form->DBEdit6->setFocus();
        QTest::keyClick(h.form->DBEdit6, Qt::Key_Backspace);
        h.form->DBEdit7->setFocus();
        QVERIFY(h.form->FLPRIMARYQTY->isNull());
    }

    void leavingAnUnchangedBoxWritesNothing()
    {
        WindowHarness h;
        h.logIn();
        h.showActive();
        h.form->DBEdit2->setFocus();
        h.form->DBEdit3->setFocus();
        QVERIFY(h.form->FTCUSCODE->isNull());
        QCOMPARE(h.form->FL.recordCount(), 0);
    }

    void escapePutsTheFieldValueBack()
    {
        WindowHarness h;
        h.logIn();
        h.showActive();
        h.form->DBEdit1->setFocus();
        QTest::keyClicks(h.form->DBEdit1, QStringLiteral("99"));
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/202699"));
        QTest::keyClick(h.form->DBEdit1, Qt::Key_Escape);
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/2026"));
        h.form->DBEdit2->setFocus();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->FTFTRDATE->asDateTime(), dvk::app::testing::fixedToday());
    }

    void textBoxesTakeGreekUpToTheFieldSize()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit2->setFocus();
        typeText(h.form->DBEdit2, QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣ"));  // 18 letters, the code holds 15
        QCOMPARE(h.form->DBEdit2->text(), QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ"));
        h.form->DBEdit3->setFocus();
        QCOMPARE(h.form->FTCUSCODE->asString(), dvk::app::toAnsi(QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ")));
        QCOMPARE(h.desktop.beeps, 3);  // one for each letter past the size
        // With part of the text selected, a letter replaces it and fits.
        h.form->DBEdit2->setFocus();
        h.form->DBEdit2->setSelection(0, 1);
        typeText(h.form->DBEdit2, QStringLiteral("Ω"));
        QCOMPARE(h.form->DBEdit2->text(), QStringLiteral("ΩΒΓΔΕΖΗΘΙΚΛΜΝΞΟ"));
        QCOMPARE(h.desktop.beeps, 3);
    }

    void charactersOutsideTheCodePageAreRefused()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit3->setFocus();
        typeText(h.form->DBEdit3, QStringLiteral("Α中Б€"));
        QCOMPARE(h.form->DBEdit3->text(), QStringLiteral("Α€"));
        QCOMPARE(h.desktop.beeps, 2);
    }

    void seriesDropDownWritesTheKeyAndFollowsTheField()
    {
        WindowHarness h;
        h.logIn();
        auto* combo = h.form->DBLookupComboBox1;
        QCOMPARE(combo->maxVisibleItems(), 7);
        combo->setCurrentIndex(1);
        emit combo->activated(1);
        QCOMPARE(h.form->FTDSRID->asInteger(), 9);
        h.form->FTDSRID->setInteger(5);
        QCOMPARE(combo->currentText(), QStringLiteral("Τιμολόγιο - Δελτίο αποστολής"));
        h.form->FTDSRID->setInteger(77);  // no such series
        QCOMPARE(combo->currentIndex(), -1);
        h.form->FTDSRID->clear();
        QCOMPARE(combo->currentIndex(), -1);
    }

    void choosingASeriesBeforeTheHeaderExistsCreatesIt()
    {
        // A login that failed at its last step leaves the series list loaded and no header.
        WindowHarness other;
        other.library.executeReplies.push_back(
            dvk::app::testing::serverReply(dvk::app::testing::kLoginReply));
        other.library.queryReplies.push_back(
            dvk::app::testing::serverReply(dvk::app::testing::seriesPacket()));
        other.form->FT.close();
        other.form->BitBtn3->click();  // fails at the header, keeps the series list
        other.form->FT.open();
        QCOMPARE(other.form->FT.recordCount(), 0);
        emit other.form->DBLookupComboBox1->activated(0);
        QCOMPARE(other.form->FT.state(), DataSetState::Insert);
        QCOMPARE(other.form->FTDSRID->asInteger(), 5);
    }
};

QTEST_MAIN(BoundBoxesTest)
#include "BoundBoxesTest.moc"
