// The data tab's bound boxes and series drop-down, typed into as a user would.
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/AnsiText.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupComboBox.h"
#include "clientdata/ClientDataSet.h"
#include "support/WindowHarness.h"

using dvk::app::DBEdit;
using dvk::app::testing::WindowHarness;
using dvk::clientdata::DataSetState;
using dvk::text::FormatSettings;

namespace {

// Types, clicks and tabs through the data tab as a user would, against a window whose library,
// errors and beeps are recorded by the harness. Most tests follow one path: keys pass a filter in
// the box, leaving the box checks the text and writes the field, and a refusal brings back the
// focus and leaves the field alone. Others go the opposite way and change a field to see its
// control follow. Each test builds its own window, with a login where it needs a header record or
// a series list.
FormatSettings withDecimal(char separator)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.decimalSeparator = separator;
    return fs;
}

// Characters outside Latin-1 cannot go through keyClicks; send each as a key event with text.
void typeText(QWidget* box, const QString& text)
{
    // One event per character lets the box accept or refuse each by itself, which the beep counts
    // rely on.
    for (QChar c : text) QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A series list longer than the drop-down shows at once.
std::string fifteenSeries()
{
    // Row 3, for instance, is key 3, code S3 and the description ending in 3.
    std::vector<dvk::app::testing::Row> rows;
    for (int i = 1; i <= 15; ++i)
        rows.push_back({std::to_string(i), "S" + std::to_string(i), "Σειρά " + std::to_string(i)});
    return dvk::app::testing::packetXml({{"CODEID", dvk::clientdata::FieldType::Int32},
                                         {"CODE", dvk::clientdata::FieldType::String, 10},
                                         {"DESCR", dvk::clientdata::FieldType::String, 40}},
                                        rows);
}

using LeaveThePage = std::function<void(TForm1&)>;

}  // namespace

// Qt Test needs a declared metatype to carry a function in a data column. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(LeaveThePage)

class BoundBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void typingStartsTheRecordBeforeAnyLogin()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit6->setFocus();
        QTest::keyClicks(h.form->DBEdit6, QStringLiteral("3"));
        // The first key alone opens the record, while the box still has the focus.
        QCOMPARE(h.form->FL.state(), DataSetState::Insert);
        QCOMPARE(h.form->FL.recordCount(), 1);
        QVERIFY(h.form->FT.recordCount() == 0);   // only the box's own table
        QVERIFY(h.form->FLPRIMARYQTY->isNull());  // written on leaving the box, not before
        h.form->DBEdit7->setFocus();
        QCOMPARE(h.form->FLPRIMARYQTY->asFloat(), 3.0);
    }

    // The kept text is what the filter lets through and beeps counts the keys it drops. The box is
    // not left in this test, so the text as a whole is not checked.
    void floatBoxesTakeOnlyNumberKeys_data()
    {
        QTest::addColumn<char>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("beeps");
        QTest::newRow("point system takes a point") << '.' << "12.5"
                                                    << "12.5" << 0;
        // The comma is dropped, not turned into a point, so 12,5 ends up as 125 with one beep.
        QTest::newRow("point system refuses a comma") << '.' << "12,5"
                                                      << "125" << 1;
        QTest::newRow("comma system takes a comma") << ',' << "12,5"
                                                    << "12,5" << 0;
        QTest::newRow("comma system refuses a point") << ',' << "12.5"
                                                      << "125" << 1;
        // The filter looks at single characters and not at the number they form: -1E+3e is no
        // number, yet each of its keys passes.
        QTest::newRow("sign and exponent") << '.' << "-1E+3e"
                                           << "-1E+3e" << 0;
        // The a, the blank and the b are refused, three beeps, and the 1 stays.
        QTest::newRow("letters and blanks refused") << '.' << "a1 b"
                                                    << "1" << 3;
    }
    void floatBoxesTakeOnlyNumberKeys()
    {
        QFETCH(char, separator);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, beeps);
        // The separator has to be given when the window is built; the box then uses it for its key
        // filter.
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
        // The box is written again from the stored number, so 12,50 comes back as 12,5.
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
        // setText clears the modified flag and does not emit textEdited. Both are supplied by hand
        // so the box takes the text for a user's edit and writes it on leaving.
        h.form->DBEdit7->setModified(true);
        emit h.form->DBEdit7->textEdited(typed);
        h.form->DBEdit6->setFocus();
        QVERIFY(h.desktop.errors.empty());
        // The field is checked as a number and the box as text, so a mistake in reading and one in
        // formatting cannot hide each other.
        QCOMPARE(h.form->FLPRICE->asFloat(), stored);
        QCOMPARE(h.form->DBEdit7->text(), shown);
    }

    void badTextKeepsTheValueAndTheFocus_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("bad");
        QTest::addColumn<QString>("message");
        // The float rows use characters the key filter lets through, so the bad text can be typed
        // in full and is met on leaving the box.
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
        // 1/2/2026 is written back the way it was typed, without leading zeros, as the check after
        // Escape expects.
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
        // Leaving the box stores the good value first, so there is something for the refusal to
        // preserve and for Escape to show.
        h.form->EdUser->setFocus();
        QVERIFY(h.desktop.errors.empty());
        edit->setFocus();
        // Selecting all makes the bad text replace the good one; otherwise the two would be
        // joined.
        edit->selectAll();
        QTest::keyClicks(edit, bad);
        h.form->EdUser->setFocus();
        // The refusal is shown after the focus change has finished, so the test has to let events
        // run until it arrives.
        QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message, message);  // a closing quote gets no full stop
        QCOMPARE(edit->text(), bad);
        QVERIFY(edit->hasFocus());
        // The whole refused text is selected, ready to be typed over.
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
        // The press moves the focus off the box, which refuses; the same click must then not act
        // on the button.
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
        QVERIFY(h.library.documents.empty());
        // The focus is back in the box although the mouse was on the button.
        QVERIFY(h.form->DBEdit7->hasFocus());
        // The next click is the user's own again.
        QTest::keyClick(h.form->DBEdit7, Qt::Key_Escape);
        // Escape has removed the refused text, so the box can be left, and the same click now
        // sends exactly one document.
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        QCOMPARE(h.library.documents.size(), size_t{1});
    }

    // A refused text keeps its box: the page does not change under it, by any way there is.
    void aRefusedTextKeepsItsPage_data()
    {
        // The row holds the action itself, and the test runs it on the window it has just built.
        QTest::addColumn<LeaveThePage>("leave");
        QTest::newRow("a click on the XML tab") << LeaveThePage([](TForm1& f) {
            // A QTabWidget keeps its tab bar as a child, and the click has to land on the second
            // tab's rectangle for the change to start as a user's would.
            auto* tabs = f.PageControl1->findChild<QTabBar*>();
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        });
        // The key is sent to the box; a QTabWidget answers Ctrl+Tab when it comes up from a child.
        QTest::newRow("Ctrl+Tab") << LeaveThePage(
            [](TForm1& f) { QTest::keyClick(f.DBEdit7, Qt::Key_Tab, Qt::ControlModifier); });
        // Here no mouse or key event comes first, so the page change alone has to bring the
        // refusal about.
        QTest::newRow("the page switched by the program")
            << LeaveThePage([](TForm1& f) { f.PageControl1->setCurrentIndex(1); });
    }
    void aRefusedTextKeepsItsPage()
    {
        QFETCH(LeaveThePage, leave);
        WindowHarness h;
        h.showActive();
        h.form->DBEdit7->setFocus();
        QTest::keyClicks(h.form->DBEdit7, QStringLiteral("1.2.3"));
        leave(*h.form);
        QTRY_COMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message,
                 QStringLiteral("'1.2.3' is not a valid floating point value for field 'PRICE'"));
        // Checked after the error has arrived, since by then the page must be in place again, with
        // the box visible and focused.
        QCOMPARE(h.form->PageControl1->currentIndex(), 0);
        QVERIFY(h.form->DBEdit7->isVisible());
        QVERIFY(h.form->DBEdit7->hasFocus());
        QCOMPARE(h.form->DBEdit7->selectedText(), QStringLiteral("1.2.3"));
        // Pressing the send button now sends nothing: the box refuses again.
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        // Errors add up in the harness, so two means exactly one more refusal, by a box that still
        // holds its bad text.
        QTRY_COMPARE(h.desktop.errors.size(), size_t{2});
        QVERIFY(h.library.documents.empty());
        QCOMPARE(h.form->PageControl1->currentIndex(), 0);
        // The record was new and no good price was ever typed, so the field must still be null.
        QVERIFY(h.form->FLPRICE->isNull());
    }

    // The drop-down opens below the box, seven rows high with a scroll bar, in every style.
    void seriesListShowsSevenRowsBelowTheBox_data()
    {
        QTest::addColumn<QString>("style");
        // The rows come from the styles installed on the machine, so their number differs between
        // platforms.
        for (const QString& style : QStyleFactory::keys()) QTest::newRow(qPrintable(style)) << style;
    }
    void seriesListShowsSevenRowsBelowTheBox()
    {
        QFETCH(QString, style);
        // The style belongs to the application and outlasts the window, so it is remembered here
        // and put back for the tests that follow.
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        WindowHarness h;
        // The replies are queued before the click that uses them: one for the login command, one
        // for the series query. The login is done by hand here to get fifteen series in place of
        // the harness's usual list.
        h.library.executeReplies.push_back(dvk::app::testing::serverReply(dvk::app::testing::kLoginReply));
        h.library.queryReplies.push_back(dvk::app::testing::serverReply(fifteenSeries()));
        h.form->BitBtn3->click();
        h.showActive();
        // Positions on the screen mean something only once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        auto* combo = h.form->DBLookupComboBox1;
        QCOMPARE(combo->count(), 15);
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        QTRY_VERIFY(list->isVisible());
        const int rowHeight = list->sizeHintForRow(0);
        // The height is divided by next, and a view without that row reports -1.
        QVERIFY(rowHeight > 0);
        // Whole division ignores a leftover strip: with rows of 20 pixels, any viewport height
        // from 140 to 159 counts as seven.
        QCOMPARE(list->viewport()->height() / rowHeight, 7);
        QVERIFY(list->verticalScrollBar()->isVisible());
        // This point is the first pixel row below the box; the check after it lets the list
        // overlap by one pixel, for a shared border.
        const QPoint boxBottom = combo->mapToGlobal(QPoint(0, combo->height()));
        QVERIFY2(list->window()->geometry().top() >= boxBottom.y() - 1,
                 qPrintable(QStringLiteral("list at %1, box ends at %2")
                                .arg(list->window()->geometry().top())
                                .arg(boxBottom.y())));
        combo->hidePopup();
        // The window goes before the style is changed back, so it never lives under a style it was
        // not built with.
        h.form.reset();
        QApplication::setStyle(before);
    }

    void emptyTextStoresNull()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit6->setFocus();
        QTest::keyClicks(h.form->DBEdit6, QStringLiteral("2"));
        h.form->DBEdit7->setFocus();
        // Makes sure a value is stored first; otherwise the null at the end would prove nothing.
        QCOMPARE(h.form->FLPRIMARYQTY->asFloat(), 2.0);
        h.form->DBEdit6->setFocus();
        // One Backspace empties the box, as it holds a single digit.
        QTest::keyClick(h.form->DBEdit6, Qt::Key_Backspace);
        h.form->DBEdit7->setFocus();
        // An empty box means no value, which is different from a stored 0.
        QVERIFY(h.form->FLPRIMARYQTY->isNull());
    }

    void leavingAnUnchangedBoxWritesNothing()
    {
        WindowHarness h;
        h.logIn();
        h.showActive();
        h.form->DBEdit2->setFocus();
        // The focus passes through DBEdit2 without a key, so leaving it must neither set the field
        // nor open a line record.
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
        // The login has filled in the date, and the keys are added after it, giving 14/3/202699.
        QTest::keyClicks(h.form->DBEdit1, QStringLiteral("99"));
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/202699"));
        QTest::keyClick(h.form->DBEdit1, Qt::Key_Escape);
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/2026"));
        // After Escape the box counts as unchanged, so leaving it raises no error and the date in
        // the field stays.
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
        // The field holds text in the ANSI code page, so the expected letters are converted before
        // comparing.
        QCOMPARE(h.form->FTCUSCODE->asString(), dvk::app::toAnsi(QStringLiteral("ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟ")));
        QCOMPARE(h.desktop.beeps, 3);  // one for each letter past the size
        // With part of the text selected, a letter replaces it and fits.
        h.form->DBEdit2->setFocus();
        // The selected letter makes room for the new one: 15 less 1 plus 1 is still 15, so there
        // is no further beep.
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
        // One beep each for the two characters the code page lacks. Typed, they are dropped;
        // pasted, they become question marks.
        QCOMPARE(h.desktop.beeps, 2);
    }

    void seriesDropDownWritesTheKeyAndFollowsTheField()
    {
        WindowHarness h;
        h.logIn();
        auto* combo = h.form->DBLookupComboBox1;
        combo->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // signal is sent by hand to have the key written.
        emit combo->activated(1);
        QCOMPARE(h.form->FTDSRID->asInteger(), 9);
        // The other direction: a change to the field from code must move the drop-down to the
        // matching series.
        h.form->FTDSRID->setInteger(5);
        QCOMPARE(combo->currentText(), QStringLiteral("Τιμολόγιο - Δελτίο αποστολής"));
        h.form->FTDSRID->setInteger(77);  // no such series
        QCOMPARE(combo->currentIndex(), -1);
        // A null key selects nothing, just like a key that is not in the list.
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
        // With the header table closed the login cannot create its record, yet the series list has
        // been loaded by then.
        other.form->FT.close();
        other.form->BitBtn3->click();  // fails at the header, keeps the series list
        // Opened again, the table has no records, so the choice below must start one.
        other.form->FT.open();
        QCOMPARE(other.form->FT.recordCount(), 0);
        // The first series has key 5; choosing it opens the header in insert state and stores the
        // key in that new record.
        emit other.form->DBLookupComboBox1->activated(0);
        QCOMPARE(other.form->FT.state(), DataSetState::Insert);
        QCOMPARE(other.form->FTDSRID->asInteger(), 5);
    }
};

QTEST_MAIN(BoundBoxesTest)
#include "BoundBoxesTest.moc"
