// The picker's grid: columns that follow the table, read-only keys, Ctrl+Delete, and
// incremental search.
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include "app/AnsiText.h"
#include "app/Desktop.h"
#include "app/HandlerGuard.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/TableFixtures.h"
#include "support/WindowSetup.h"
#include "text/Error.h"

using dvk::app::DataSetModel;
using dvk::app::DBGrid;
using dvk::app::testing::Column;
using dvk::app::testing::fillTable;
using dvk::app::testing::Row;
using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldType;

// QTest stores row values as QVariant, so addColumn<Column> and QFETCH need the type registered.
// The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(Column)

namespace {

// Each entry is name, type and size. The code must stay at position 1, because currentCode() and
// the checks on the model read that column by number.
const std::vector<Column> kCustomerColumns{
    {"ID", FieldType::Int32, 0}, {"Κωδικός", FieldType::String, 15}, {"Επωνυμία", FieldType::String, 65}};
// The order matters to the search tests, which look for the first row that fits. Three codes start
// with a Greek alpha and share longer and longer prefixes, while "b-04" is written in Latin next
// to the Greek "Β-03", so the two look-alike letters can be told apart.
const std::vector<Row> kCustomers{
    {"1", "Α-01", "Άλφα Εμπορική"}, {"2", "ΑΒ-02", "Βήτα Τεχνική"},   {"3", "Β-03", "Γάμμα Τρόφιμα"},
    {"4", "b-04", "Δέλτα Ξυλεία"},  {"5", "ΑΒΓ-05", "Έψιλον Χάρτης"},
};

// Takes the place of real dialogs, which would block a test. Errors and questions are kept in the
// order they come, and a question is answered at once with the preset value, which is OK unless a
// test changes it.
class RecordingDesktop final : public dvk::app::Desktop {
public:
    void errorBox(QWidget*, const QString&, const QString& message) override { errors << message; }
    void messageBox(const QString&, const QString&) override {}
    bool askOkCancel(QWidget*, const QString& question) override
    {
        questions << question;
        return answer;
    }
    void beep() override {}
    void openFile(const QString&) override {}
    QStringList errors;
    QStringList questions;
    bool answer = true;
};

// A shown grid over a customer table, with the delete question answered by the test.
struct Fixture {
    // The declaration order is needed: the model is built on the table, and the two references
    // below bind to members of the desktop, so each must come after what it refers to.
    ClientDataSet table{"ClientDataSet1"};
    DataSetModel model{table};
    DBGrid grid;
    RecordingDesktop desktop;
    QStringList& questions = desktop.questions;
    bool& answer = desktop.answer;

    Fixture()
    {
        grid.setDataSource(&model);
        // The guard is given the recording desktop, so a failure in one of the grid's handlers
        // ends up in errors instead of a box on screen.
        grid.setGuard(dvk::app::HandlerGuard(desktop, &grid, dvk::app::testing::kWindowTitle));
        // Shown at a size that leaves room for the rows, because the mouse tests take their click
        // points from visualRect.
        grid.resize(500, 300);
        grid.show();
    }
    void fillCustomers() { fillTable(table, kCustomerColumns, kCustomers); }
    QString title(int column) const { return grid.model()->headerData(column, Qt::Horizontal).toString(); }
    // Counts the columns that are not hidden. On a closed table the grid still has one empty
    // column, so the result is 1 and not 0.
    int visibleColumns() const
    {
        int n = 0;
        for (int c = 0; c < grid.gridColumnCount(); ++c) n += grid.isColumnHidden(c) ? 0 : 1;
        return n;
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&grid, key, modifiers);
    }
    // Greek cannot go through keyClicks: each character travels as a key event's text.
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, &grid, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Reads the table, not the grid, so a test sees which record is really current. The field
    // holds code page bytes and is converted for comparison.
    QString currentCode() const { return dvk::app::fromAnsi(table.field(1).asString()); }
};

// Runs the action and returns the message of a dvk::Error, or an empty string if nothing was
// thrown; a data row can thus state "no error" as an empty QString. Other exceptions are not
// caught and fail the test.
QString errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const dvk::Error& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

}  // namespace

// Each test makes its own Fixture, in which the table feeds the model and the model feeds the
// grid. Changes are made at one end and checked at the other: the table is opened, closed or moved
// and the grid is read, or keys and clicks go to the grid and the table is read. Row numbers count
// from 0, so with the five customers the last is 4.
class DBGridTest : public QObject {
    Q_OBJECT
private slots:
    void columnsAreRebuiltOnEveryOpenAndClose();
    void initialWidthFollowsTheField_data();
    void initialWidthFollowsTheField();
    void hidingColumns_data();
    void hidingColumns();
    void ctrlDeleteAsksBeforeRemovingTheRow_data();
    void ctrlDeleteAsksBeforeRemovingTheRow();
    void ctrlDeleteOnAnEmptyTableAsksNothing();
    void keysNeverEditOrAddRows_data();
    void keysNeverEditOrAddRows();
    void currentRowFollowsTheTableBothWays();
    void doubleClickReportsWithTheClickedRowCurrent();
    void typingJumpsToTheFirstMatchingRow_data();
    void typingJumpsToTheFirstMatchingRow();
    void aPauseStartsANewSearch();
    void searchReadsTheFirstVisibleColumnWhenTheCurrentIsHidden();
};

void DBGridTest::columnsAreRebuiltOnEveryOpenAndClose()
{
    Fixture f;
    QCOMPARE(f.grid.gridColumnCount(), 1);  // closed: one empty column
    QCOMPARE(f.title(0), QString());

    f.fillCustomers();
    QCOMPARE(f.grid.gridColumnCount(), 3);
    QCOMPARE(f.title(1), QStringLiteral("Κωδικός"));
    QCOMPARE(f.title(2), QStringLiteral("Επωνυμία"));
    // Hiding belongs to the present set of columns only. Closing the table throws that set away,
    // so a caller must hide its columns again after each open.
    f.grid.setColumnVisible(0, false);
    QCOMPARE(f.visibleColumns(), 2);

    f.table.close();
    QCOMPARE(f.grid.gridColumnCount(), 1);
    QCOMPARE(f.visibleColumns(), 1);

    f.table.open();
    QCOMPARE(f.grid.gridColumnCount(), 3);
    QCOMPARE(f.visibleColumns(), 3);  // hidden columns come back on the next open
}

void DBGridTest::initialWidthFollowsTheField_data()
{
    // The characters column is the width in digits expected from the field alone: its size for
    // text, ten for numbers. The last row has a size of 2 with a long title, so there the title
    // decides.
    QTest::addColumn<Column>("column");
    QTest::addColumn<int>("characters");
    QTest::newRow("text field: its size") << Column{"CODE", FieldType::String, 15} << 15;
    QTest::newRow("integer field: ten") << Column{"ID", FieldType::Int32, 0} << 10;
    QTest::newRow("float field: ten") << Column{"PRICE", FieldType::Double, 0} << 10;
    QTest::newRow("narrow field: widened to its title")
        << Column{"ΠΕΡΙΓΡΑΦΗ_ΠΟΛΥ_ΜΑΚΡΙΑ", FieldType::String, 2} << 2;
}

void DBGridTest::initialWidthFollowsTheField()
{
    QFETCH(Column, column);
    QFETCH(int, characters);
    Fixture f;
    // No rows are added, which shows that the width comes from the field's definition and not from
    // its data.
    fillTable(f.table, {column}, {});
    // The expected width is the character count times the width of "0", plus 4 pixels. A size of
    // 15 with an 8-pixel digit would give 124. When the title needs more, the header's margins
    // depend on the style, so the test only asks that the column be wider than the text.
    const int byField = characters * f.grid.fontMetrics().horizontalAdvance(QLatin1Char('0')) + 4;
    const int titleText = f.grid.horizontalHeader()->fontMetrics().horizontalAdvance(f.title(0));
    const int width = f.grid.columnWidth(0);
    if (titleText < byField)
        QCOMPARE(width, byField);
    else
        QVERIFY2(width > titleText,
                 qPrintable(QStringLiteral("width %1, title %2").arg(width).arg(titleText)));
}

void DBGridTest::hidingColumns_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("visibleAfter");
    // The single column of a closed table cannot be hidden: the call is accepted without an error,
    // yet the count stays at 1. Any index outside the present columns is an error that names the
    // index and hides nothing.
    QTest::newRow("closed table: its empty column stays") << false << 0 << QString() << 1;
    QTest::newRow("closed table: a second column")
        << false << 1 << QStringLiteral("List index out of bounds (1)") << 1;
    QTest::newRow("open table: the last field") << true << 2 << QString() << 2;
    QTest::newRow("open table: past the last field")
        << true << 3 << QStringLiteral("List index out of bounds (3)") << 3;
    QTest::newRow("negative index") << true << -1 << QStringLiteral("List index out of bounds (-1)") << 3;
}

void DBGridTest::hidingColumns()
{
    QFETCH(bool, open);
    QFETCH(int, column);
    QFETCH(QString, error);
    QFETCH(int, visibleAfter);
    Fixture f;
    if (open) f.fillCustomers();
    QCOMPARE(errorText([&] { f.grid.setColumnVisible(column, false); }), error);
    QCOMPARE(f.visibleColumns(), visibleAfter);
}

void DBGridTest::ctrlDeleteAsksBeforeRemovingTheRow_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("codesAfter");
    QTest::newRow("OK removes the current row")
        << true
        << QStringList{QStringLiteral("Α-01"), QStringLiteral("Β-03"), QStringLiteral("b-04"),
                       QStringLiteral("ΑΒΓ-05")};
    QTest::newRow("Cancel keeps it") << false
                                     << QStringList{QStringLiteral("Α-01"), QStringLiteral("ΑΒ-02"),
                                                    QStringLiteral("Β-03"), QStringLiteral("b-04"),
                                                    QStringLiteral("ΑΒΓ-05")};
}

void DBGridTest::ctrlDeleteAsksBeforeRemovingTheRow()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, codesAfter);
    Fixture f;
    f.fillCustomers();
    f.answer = answer;
    // Record 1 is the second row, "ΑΒ-02", the one missing from the list expected after OK. It is
    // neither first nor last, so deleting a wrong row would show.
    f.table.moveTo(1);
    f.press(Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(f.questions, QStringList{QStringLiteral("Delete record?")});

    // The codes are read through the model and the count from the table, so the two must agree
    // after the removal.
    QStringList codes;
    for (int row = 0; row < f.model.rowCount(); ++row)
        codes << f.model.data(f.model.index(row, 1)).toString();
    QCOMPARE(codes, codesAfter);
    QCOMPARE(f.table.recordCount(), codesAfter.size());
    // Delete alone is no shortcut.
    f.press(Qt::Key_Delete);
    QCOMPARE(f.questions.size(), 1);
    QVERIFY(f.desktop.errors.isEmpty());
}

// Without a current row there is nothing to delete, so the question must not even be asked. Both
// ways of having none are tried: a closed table and an open one without rows.
void DBGridTest::ctrlDeleteOnAnEmptyTableAsksNothing()
{
    Fixture f;
    f.press(Qt::Key_Delete, Qt::ControlModifier);  // closed
    fillTable(f.table, kCustomerColumns, {});
    f.press(Qt::Key_Delete, Qt::ControlModifier);  // open, no rows
    QVERIFY(f.questions.isEmpty());
    QVERIFY(f.desktop.errors.isEmpty());
}

// Grids that allow editing commonly use these keys to insert a row, append one below the last, or
// open an editor. Here they must do none of that.
void DBGridTest::keysNeverEditOrAddRows_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Insert") << int(Qt::Key_Insert);
    QTest::newRow("Down on the last row") << int(Qt::Key_Down);
    QTest::newRow("F2") << int(Qt::Key_F2);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void DBGridTest::keysNeverEditOrAddRows()
{
    QFETCH(int, key);
    Fixture f;
    f.fillCustomers();
    // Starts on the last of the five rows, where Down has nowhere to go and an appending grid
    // would add a record.
    f.table.moveTo(4);
    f.press(static_cast<Qt::Key>(key));
    QCOMPARE(f.table.recordCount(), 5);
    QCOMPARE(f.model.rowCount(), 5);
    QCOMPARE(f.table.recNo(), 4);
    QCOMPARE(f.table.state(), dvk::clientdata::DataSetState::Browse);
    // Qt item views create their editors as children of the viewport, so an empty list shows that
    // none was opened.
    QVERIFY(f.grid.viewport()->findChildren<QWidget*>().isEmpty());  // no in-place editor
}

void DBGridTest::currentRowFollowsTheTableBothWays()
{
    Fixture f;
    f.fillCustomers();
    QCOMPARE(f.grid.currentIndex().row(), 0);

    // First direction: the table moves and the grid's current index and selected row follow. The
    // keys and the click below go the other way, with Up leading from 3 to 2 and Ctrl+End to the
    // last row.
    f.table.moveTo(3);
    QCOMPARE(f.grid.currentIndex().row(), 3);
    QVERIFY(f.grid.selectionModel()->isRowSelected(3, {}));

    f.press(Qt::Key_Up);
    QCOMPARE(f.table.recNo(), 2);
    f.press(Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.table.recNo(), 4);

    const QRect second = f.grid.visualRect(f.model.index(1, 1));
    // visualRect gives viewport coordinates, so the click has to go to the viewport and not to the
    // grid itself.
    QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(f.table.recNo(), 1);
    QCOMPARE(f.currentCode(), QStringLiteral("ΑΒ-02"));
}

void DBGridTest::doubleClickReportsWithTheClickedRowCurrent()
{
    Fixture f;
    f.fillCustomers();
    // Starts at -1, so a signal that is never sent fails the test too. The row is read inside the
    // handler because the record must already be current when the signal arrives; reading it
    // afterwards would hide a wrong order.
    int rowAtSignal = -1;
    QObject::connect(&f.grid, &DBGrid::dblClick, [&] { rowAtSignal = f.table.recNo(); });
    const QPoint third = f.grid.visualRect(f.model.index(2, 1)).center();
    QTest::mouseDClick(f.grid.viewport(), Qt::LeftButton, {}, third);
    QCOMPARE(rowAtSignal, 2);
}

// Every row starts on "b-04". Typing "ΑΒΓ" goes first to "Α-01", then to "ΑΒ-02", then to
// "ΑΒΓ-05". With "ΑΒΩ" the last letter fits nothing, so the record reached by "ΑΒ" stays current.
void DBGridTest::typingJumpsToTheFirstMatchingRow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("one letter: the first row starting with it")
        << QStringLiteral("Β") << QStringLiteral("Β-03");
    QTest::newRow("letters typed in a row narrow the match")
        << QStringLiteral("ΑΒΓ") << QStringLiteral("ΑΒΓ-05");
    QTest::newRow("case is ignored") << QStringLiteral("αβ") << QStringLiteral("ΑΒ-02");
    QTest::newRow("Latin letters are not Greek ones") << QStringLiteral("b") << QStringLiteral("b-04");
    QTest::newRow("a letter that matches nothing keeps the match so far")
        << QStringLiteral("ΑΒΩ") << QStringLiteral("ΑΒ-02");
    QTest::newRow("no match at all stays where it was") << QStringLiteral("Ω") << QStringLiteral("b-04");
}

void DBGridTest::typingJumpsToTheFirstMatchingRow()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    Fixture f;
    f.fillCustomers();
    // With the ID column hidden, the search falls to the code column, which is what the rows are
    // written for.
    f.grid.setColumnVisible(0, false);
    f.table.moveTo(3);
    f.type(typed);
    QCOMPARE(f.currentCode(), code);
    QCOMPARE(f.grid.currentIndex().row(), f.table.recNo());
}

// The gap between keys is measured against the application's keyboard input interval. It is cut to
// 50 ms so that a wait of 200 ms safely counts as a pause. The setting is shared by the whole
// application, so it is put back before the comparison, which returns early on failure.
void DBGridTest::aPauseStartsANewSearch()
{
    const int interval = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(50);
    Fixture f;
    f.fillCustomers();
    f.grid.setColumnVisible(0, false);
    f.type(QStringLiteral("Α"));
    QTest::qWait(200);
    f.type(QStringLiteral("Β"));
    QApplication::setKeyboardInputInterval(interval);
    QCOMPARE(f.currentCode(), QStringLiteral("Β-03"));  // not "ΑΒ-02"
}

// Hiding the current column moves the search to the first visible one, from 0 to 1. After Tab it
// follows the current column to the names, where "γάμ" finds "Γάμμα Τρόφιμα" whatever the case,
// the customer whose code is "Β-03".
void DBGridTest::searchReadsTheFirstVisibleColumnWhenTheCurrentIsHidden()
{
    Fixture f;
    f.fillCustomers();
    QCOMPARE(f.grid.searchColumn(), 0);
    f.grid.setColumnVisible(0, false);
    QCOMPARE(f.grid.searchColumn(), 1);
    f.press(Qt::Key_Tab);  // Tab moves between columns: now the names
    QCOMPARE(f.grid.searchColumn(), 2);
    f.type(QStringLiteral("γάμ"));
    QCOMPARE(f.currentCode(), QStringLiteral("Β-03"));
}

QTEST_MAIN(DBGridTest)
#include "DBGridTest.moc"
