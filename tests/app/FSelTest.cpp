// The picker window: its layout, and how each way of closing it answers.
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>

#include <QHeaderView>
#include <QScrollBar>

#include "app/FSel.h"
#include "app/WindowFont.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/Panel.h"
#include "support/TableFixtures.h"
#include "support/WindowHarness.h"

using dvk::app::testing::fillTable;
using dvk::clientdata::FieldType;

using PickerAction = std::function<void(TSelFRM&)>;
Q_DECLARE_METATYPE(PickerAction)
using GridPlace = std::function<std::pair<QWidget*, QPoint>(TSelFRM&)>;
// The place is a function because widgets and their positions exist only once the picker is up;
// the data rows are made long before that.
Q_DECLARE_METATYPE(GridPlace)

namespace {

// Leaves the table on row 0 with IDs 1 to 3 in rows 0 to 2. The cases that expect row 0 afterwards
// count on this start.
void fillCustomers(TSelFRM& picker)
{
    fillTable(picker.ClientDataSet1,
              {{"ID", FieldType::Int32, 0},
               {"Κωδικός", FieldType::String, 15},
               {"Επωνυμία", FieldType::String, 65}},
              {{"1", "Π-01", "Άλφα"}, {"2", "Π-02", "Βήτα"}, {"3", "Π-03", "Γάμμα"}});
}

// The point is in viewport coordinates, so events using it must go to the grid's viewport, not to
// the grid itself.
QPoint rowCentre(TSelFRM& picker, int row)
{
    return picker.DBGrid1->visualRect(picker.DataSource1->index(row, 1)).center();
}

// Runs the picker modally and lets `user` act on it once it is up.
int runModal(TSelFRM& picker, const PickerAction& user)
{
    // Stays false if the action did not run, and the result is then -2. That value is distinct
    // from -1 for the fallback and from QDialog's 0 and 1.
    bool reached = false;
    // Queued before exec, so it fires inside the picker's event loop. Capturing by reference works
    // because this function is still waiting in exec then.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        QVERIFY(shown == &picker);
        reached = true;
        user(picker);
        // A test whose action left the picker open must not hang.
        if (picker.isVisible()) QTimer::singleShot(0, &picker, [&] { picker.done(-1); });
    });
    const int result = picker.exec();
    if (!reached) return -2;
    return result;
}

}  // namespace

class FSelTest : public QObject {
    Q_OBJECT
private slots:
    void layoutAsDesigned();
    void buttonsStayAtTheRightEdge();
    void closingAnswers_data();
    void closingAnswers();
    void enterAndEscapeDoNothing_data();
    void enterAndEscapeDoNothing();
    void doubleClickAnywhereOnTheGridChooses_data();
    void doubleClickAnywhereOnTheGridChooses();
    void usesTheMainWindowsFont();
    void gridQuestionsAndErrorsGoToTheDesktop();
    void opensCentredOnTheScreen();
};

void FSelTest::layoutAsDesigned()
{
    TSelFRM picker;
    QCOMPARE(picker.windowTitle(), QStringLiteral("SelFRM"));
    // The lookup goes by object name, which the Enter and Escape cases below also use to find
    // their target. The name is passed as the message, so a failure tells which widget is missing.
    for (const char* name : {"Panel1", "Panel2", "Panel3", "DBGrid1", "BitBtn1", "BitBtn2"})
        QVERIFY2(picker.findChild<QWidget*>(QLatin1String(name)) != nullptr, name);
    QCOMPARE(picker.DataSource1->objectName(), QStringLiteral("DataSource1"));
    QCOMPARE(picker.DBGrid1->parentWidget(), picker.Panel3);
    QCOMPARE(picker.BitBtn1->text(), QStringLiteral("Επιλογή"));
    QCOMPARE(picker.BitBtn2->text(), QStringLiteral("Εξοδος"));
    QVERIFY(!picker.BitBtn1->icon().isNull());
    QVERIFY(!picker.BitBtn2->icon().isNull());
    // The picker declares no fields of its own; its columns come with the data loaded into it.
    QCOMPARE(picker.ClientDataSet1.fieldCount(), 0);
    QVERIFY(!picker.ClientDataSet1.active());

    picker.show();
    // Layout sizes are final only once the window is shown, so the geometry checks wait for that.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.Panel1->height(), 33);
    QCOMPARE(picker.Panel2->height(), 37);
    QCOMPARE(picker.Panel1->y(), 0);
    // bottom() is the last pixel inside the rectangle, so the panel touches the window's lower
    // edge at height - 1, not at height.
    QCOMPARE(picker.Panel2->geometry().bottom(), picker.height() - 1);
    QCOMPARE(picker.BitBtn1->geometry(), QRect(332, 6, 83, 25));
    QCOMPARE(picker.BitBtn2->geometry(), QRect(423, 6, 75, 25));

    // "Εξοδος" comes before "Επιλογή" in the tab order.
    QCOMPARE(picker.BitBtn2->nextInFocusChain(), picker.BitBtn1);
}

void FSelTest::buttonsStayAtTheRightEdge()
{
    TSelFRM picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    // Measured before resizing, so the test compares with the real starting gap and not with a
    // fixed number.
    const int rightGap = picker.Panel2->width() - picker.BitBtn2->geometry().right();
    picker.resize(picker.width() + 120, picker.height() + 40);
    // Retries for a while, because the panel may get its new width in a later event.
    QTRY_COMPARE(picker.Panel2->width() - picker.BitBtn2->geometry().right(), rightGap);
    // The distance of 91 pixels between the left edges must survive, so both buttons move
    // together. The height also grew by 40, yet y stays 6.
    QCOMPARE(picker.BitBtn2->x() - picker.BitBtn1->x(), 423 - 332);
    QCOMPARE(picker.BitBtn1->y(), 6);
}

void FSelTest::closingAnswers_data()
{
    QTest::addColumn<PickerAction>("user");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("rowAfter");

    // The row is moved to 1 beforehand, so the test sees that OK keeps the current row and does
    // not go back to the first.
    QTest::newRow("Επιλογή gives OK on the current row") << PickerAction([](TSelFRM& p) {
        p.ClientDataSet1.moveTo(1);
        QTest::mouseClick(p.BitBtn1, Qt::LeftButton);
    }) << int(QDialog::Accepted) << 1;
    QTest::newRow("Εξοδος gives Cancel")
        << PickerAction([](TSelFRM& p) { QTest::mouseClick(p.BitBtn2, Qt::LeftButton); })
        << int(QDialog::Rejected) << 0;
    // The table is still on row 0 here; the double click alone has to move it to row 2 before the
    // picker closes.
    QTest::newRow("double click gives OK on the clicked row") << PickerAction([](TSelFRM& p) {
        QTest::mouseDClick(p.DBGrid1->viewport(), Qt::LeftButton, {}, rowCentre(p, 2));
    }) << int(QDialog::Accepted) << 2;
    QTest::newRow("the close box gives Cancel")
        << PickerAction([](TSelFRM& p) { p.close(); }) << int(QDialog::Rejected) << 0;
    // The key goes to the button after it takes the focus. Space presses a focused button without
    // any default or cancel role.
    QTest::newRow("space on the focused Εξοδος gives Cancel") << PickerAction([](TSelFRM& p) {
        p.BitBtn2->setFocus();
        QTest::keyClick(p.BitBtn2, Qt::Key_Space);
    }) << int(QDialog::Rejected) << 0;
}

void FSelTest::closingAnswers()
{
    QFETCH(PickerAction, user);
    QFETCH(int, result);
    QFETCH(int, rowAfter);
    TSelFRM picker;
    fillCustomers(picker);
    QCOMPARE(runModal(picker, user), result);
    // The picker outlives its modal run, so the chosen row can still be read from its table, just
    // as a caller would do.
    QCOMPARE(picker.ClientDataSet1.recNo(), rowAfter);
}

// No default or cancel button: Enter in the grid and Escape anywhere leave the picker open.
// A focused button clicks on Enter as on Space.
void FSelTest::enterAndEscapeDoNothing_data()
{
    // Holds an object name rather than a pointer, since the picker is created later, in the test
    // itself.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");  // -1: still open
    QTest::newRow("Escape in the grid") << QStringLiteral("DBGrid1") << int(Qt::Key_Escape) << -1;
    QTest::newRow("Enter in the grid") << QStringLiteral("DBGrid1") << int(Qt::Key_Return) << -1;
    QTest::newRow("Escape on Επιλογή") << QStringLiteral("BitBtn1") << int(Qt::Key_Escape) << -1;
    QTest::newRow("Escape on Εξοδος") << QStringLiteral("BitBtn2") << int(Qt::Key_Escape) << -1;
    QTest::newRow("Enter on Επιλογή clicks it")
        << QStringLiteral("BitBtn1") << int(Qt::Key_Return) << int(QDialog::Accepted);
    // Key_Enter is the keypad key and Key_Return the main one; Qt reports them separately, so both
    // need a case.
    QTest::newRow("keypad Enter on Εξοδος clicks it")
        << QStringLiteral("BitBtn2") << int(Qt::Key_Enter) << int(QDialog::Rejected);
}

void FSelTest::enterAndEscapeDoNothing()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, result);
    TSelFRM picker;
    fillCustomers(picker);
    const int closedWith = runModal(picker, [&](TSelFRM& p) {
        auto* target = p.findChild<QWidget*>(focus);
        target->setFocus();
        // A real keypad Enter arrives with the keypad modifier, so the simulated one carries it
        // too.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        // Lets events queued by the key take effect before runModal looks whether the picker is
        // still visible.
        QApplication::processEvents();
    });
    QCOMPARE(closedWith, result);  // -1: closed by the test's own fallback
}

// Everywhere on the grid but its scroll bars, as the grid's one double-click event.
void FSelTest::doubleClickAnywhereOnTheGridChooses_data()
{
    QTest::addColumn<GridPlace>("place");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("rowAfter");
    QTest::newRow("a row") << GridPlace([](TSelFRM& p) {
        return std::pair<QWidget*, QPoint>(p.DBGrid1->viewport(), rowCentre(p, 2));
    }) << int(QDialog::Accepted)
                           << 2;
    // Three pixels above the viewport's lower edge, well below the three rows. No row lies there,
    // so the picker accepts and the table stays on row 0.
    QTest::newRow("the empty area below the rows") << GridPlace([](TSelFRM& p) {
        QWidget* rows = p.DBGrid1->viewport();
        return std::pair<QWidget*, QPoint>(rows, QPoint(rows->width() / 2, rows->height() - 3));
    }) << int(QDialog::Accepted) << 0;
    // Five pixels into the second title. Titles belong to no record, so the answer is OK on the
    // unchanged row 0.
    QTest::newRow("the title row") << GridPlace([](TSelFRM& p) {
        QHeaderView* titles = p.DBGrid1->horizontalHeader();
        return std::pair<QWidget*, QPoint>(
            titles->viewport(), QPoint(titles->sectionViewportPosition(1) + 5, titles->height() / 2));
    }) << int(QDialog::Accepted) << 0;
    // The section's start plus half its size gives the middle of the second indicator, so the
    // table must move to row 1.
    QTest::newRow("the row indicator of the second row") << GridPlace([](TSelFRM& p) {
        QHeaderView* indicators = p.DBGrid1->verticalHeader();
        return std::pair<QWidget*, QPoint>(
            indicators->viewport(), QPoint(indicators->width() / 2, indicators->sectionViewportPosition(1) +
                                                                        indicators->sectionSize(1) / 2));
    }) << int(QDialog::Accepted) << 1;
    // The picker must still be open after this one, so the expected result is the fallback's -1.
    QTest::newRow("the scroll bar does not choose") << GridPlace([](TSelFRM& p) {
        QScrollBar* bar = p.DBGrid1->verticalScrollBar();
        return std::pair<QWidget*, QPoint>(bar, QPoint(bar->width() / 2, bar->height() / 2));
    }) << -1 << 0;
}

void FSelTest::doubleClickAnywhereOnTheGridChooses()
{
    QFETCH(GridPlace, place);
    QFETCH(int, result);
    QFETCH(int, rowAfter);
    TSelFRM picker;
    fillCustomers(picker);
    // Three rows need no scrolling, so the bar would stay hidden and the scroll bar case would
    // fail its visibility check.
    picker.DBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int closedWith = runModal(picker, [&](TSelFRM& p) {
        // The place is worked out here, with the picker shown and laid out.
        const auto [widget, at] = place(p);
        QVERIFY(widget->isVisible());
        // As the desktop delivers a double click: a click, then the second press as a double click.
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        // The picker may already have closed by now, but it lives in the calling function, so the
        // widget still exists.
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        QApplication::processEvents();
    });
    QCOMPARE(closedWith, result);
    QCOMPARE(picker.ClientDataSet1.recNo(), rowAfter);
}

void FSelTest::usesTheMainWindowsFont()
{
    TSelFRM picker;
    QCOMPARE(picker.font(), dvk::app::windowFont());
    QCOMPARE(picker.DBGrid1->font(), dvk::app::windowFont());
}

// The picker's questions (and errors, through the same guard) go to the main window's desktop.
void FSelTest::gridQuestionsAndErrorsGoToTheDesktop()
{
    dvk::app::testing::RecordingDesktop desktop;
    // Makes the recording desktop answer its questions with Cancel; it has to be set before the
    // picker asks.
    desktop.answerOk = false;
    dvk::app::ModalPickerRunner runner(desktop, dvk::app::testing::kWindowTitle);
    TSelFRM picker;
    fillCustomers(picker);
    // Ctrl+Delete asks to delete the current record. The second call closes the picker with
    // Cancel; without it, run would not return.
    QTimer::singleShot(0, [&] {
        QTest::keyClick(picker.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        picker.BitBtn2Click();
    });
    // run turns the dialog's answer into a bool, so a cancelled picker gives false.
    QVERIFY(!runner.run(picker));
    // Comparing the whole list shows that exactly one question was asked, and that it reached the
    // desktop passed to the runner.
    QCOMPARE(desktop.questions, std::vector<QString>{QStringLiteral("Delete record?")});
    QCOMPARE(picker.ClientDataSet1.recordCount(), 3);  // Cancel kept the row
    QVERIFY(desktop.errors.empty());
}

void FSelTest::opensCentredOnTheScreen()
{
    TSelFRM picker;
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    // The available area leaves out system bars, and frameGeometry includes the window's title and
    // borders, so the visible outline is what gets centred.
    const QPoint screenCentre = picker.screen()->availableGeometry().center();
    const QPoint centre = picker.frameGeometry().center();
    // Centres are whole pixels, so an odd difference in size can shift them by one.
    QVERIFY(qAbs(centre.x() - screenCentre.x()) <= 1);
    QVERIFY(qAbs(centre.y() - screenCentre.y()) <= 1);
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(FSelTest)
#include "FSelTest.moc"
