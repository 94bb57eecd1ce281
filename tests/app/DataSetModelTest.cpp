// The table model: answers from the table, and stays in step with it through every change.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/models/DataSetModel.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/TableFixtures.h"

using dvk::app::DataSetModel;
using dvk::app::testing::Column;
using dvk::app::testing::fillTable;
using dvk::clientdata::ClientDataSet;
using dvk::clientdata::FieldType;

using TableAction = std::function<void(ClientDataSet&)>;
// The four ways the model can tell its views of a change. A data row names the one it expects, and
// followsTableChanges then demands a single signal of that kind and none of the other three.
enum class Announced { Inserted, Removed, Changed, Reset };
// addColumn and QFETCH carry values by their registered meta type, so without these two
// declarations the data-driven test does not compile.
Q_DECLARE_METATYPE(TableAction)
Q_DECLARE_METATYPE(Announced)

namespace {

// Name, type and size; the integer column gives 0 because its size follows from its type. Tests
// address these columns by position, so column 2 has to stay "Επωνυμία", a string.
const std::vector<Column> kCustomerColumns{
    {"ID", FieldType::Int32, 0}, {"Κωδικός", FieldType::String, 15}, {"Επωνυμία", FieldType::String, 65}};

// A table, a model over it and the tester that fails the test the moment they disagree.
struct Fixture {
    // Declaration order matters: the model is built on the table and the tester on the model.
    // Members are destroyed in reverse, so the table outlives both.
    ClientDataSet table{"T"};
    DataSetModel model{table};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};

    // Numbers run from 1 while rows run from 0: fillCustomers(3) puts "1", "C1", "Πελάτης 1" in
    // row 0 and "3", "C3", "Πελάτης 3" in row 2.
    void fillCustomers(int rows)
    {
        std::vector<dvk::app::testing::Row> data;
        for (int i = 1; i <= rows; ++i)
            data.push_back({std::to_string(i), "C" + std::to_string(i), "Πελάτης " + std::to_string(i)});
        fillTable(table, kCustomerColumns, data);
    }
    // Reads with the default display role. An invalid variant turns into an empty string, so this
    // helper cannot tell a missing value from an empty one.
    QString cell(int row, int column) const { return model.data(model.index(row, column)).toString(); }
};

}  // namespace

class DataSetModelTest : public QObject {
    Q_OBJECT
private slots:
    void closedTableShowsOneEmptyColumn();
    void servesFieldsAndCellsFromTheTable();
    void titlesPreferTheDisplayLabel();
    void neverEditable();
    void followsTableChanges_data();
    void followsTableChanges();
    void rowIndicatorMarksTheCurrentRow();
    void loadingAPacketResetsTheModel();
};

void DataSetModelTest::closedTableShowsOneEmptyColumn()
{
    // The table is neither filled nor opened here, so the model answers with its placeholder
    // column, which hasFieldColumns tells apart from a real one.
    Fixture f;
    QCOMPARE(f.model.rowCount(), 0);
    QCOMPARE(f.model.columnCount(), 1);
    QVERIFY(!f.model.hasFieldColumns());
    QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QString());
}

void DataSetModelTest::servesFieldsAndCellsFromTheTable()
{
    Fixture f;
    // The second row gives only its ID; both nullopt cells become nulls, which the check on cell
    // (1, 1) needs.
    fillTable(f.table, kCustomerColumns, {{"7", "Α-01", "Ωμέγα & Σία"}, {"8", std::nullopt, std::nullopt}});
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.model.columnCount(), 3);
    QCOMPARE(f.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Κωδικός"));
    QCOMPARE(f.cell(0, 0), QStringLiteral("7"));
    QCOMPARE(f.cell(0, 1), QStringLiteral("Α-01"));
    QCOMPARE(f.cell(0, 2), QStringLiteral("Ωμέγα & Σία"));
    QCOMPARE(f.cell(1, 1), QString());  // null reads as empty text
    // The role's value comes wrapped in a variant and may combine a horizontal and a vertical
    // flag. The checks below therefore test one bit with & instead of comparing the whole value.
    const auto alignment = [&](int column) {
        return f.model.data(f.model.index(0, column), Qt::TextAlignmentRole).value<Qt::Alignment>();
    };
    QVERIFY(alignment(0) & Qt::AlignRight);
    QVERIFY(alignment(1) & Qt::AlignLeft);
    // Reading a cell never moves the table.
    QCOMPARE(f.table.recNo(), 0);
}

void DataSetModelTest::titlesPreferTheDisplayLabel()
{
    Fixture f;
    dvk::clientdata::FieldDef labelled;
    labelled.name = "CODE";
    labelled.size = 10;
    // The label is stored in the ANSI code page, while the expected header is Unicode, so this
    // also checks that the model decodes it.
    labelled.displayLabel = dvk::text::utf8ToAnsi("Κωδικός");
    f.table.addField(labelled);
    // This field sets no display label, so its title has to fall back to the field name.
    dvk::clientdata::FieldDef plain;
    plain.name = "NAME";
    plain.size = 10;
    f.table.addField(plain);
    f.table.open();
    QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Κωδικός"));
    QCOMPARE(f.model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAME"));
}

void DataSetModelTest::neverEditable()
{
    Fixture f;
    f.fillCustomers(1);
    const QModelIndex cell = f.model.index(0, 1);
    // Both ways in are closed: a view asks flags before it opens an editor, while code can call
    // setData directly. The cell is read again afterwards to show that the refused value left no
    // trace.
    QVERIFY(!(f.model.flags(cell) & Qt::ItemIsEditable));
    QVERIFY(!f.model.setData(cell, QStringLiteral("X")));
    QCOMPARE(f.cell(0, 1), QStringLiteral("C1"));
}

void DataSetModelTest::followsTableChanges_data()
{
    // The column names must match those in QFETCH, and the values streamed below must follow this
    // order and these exact types.
    QTest::addColumn<TableAction>("action");
    QTest::addColumn<Announced>("announced");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rowsAfter");

    // Three rows occupy 0 to 2, so the new one is row 3 and the count becomes 4. The action does
    // not post, so the announcement has to come with append itself.
    QTest::newRow("appending announces the new last row")
        << TableAction([](ClientDataSet& t) { t.append(); }) << Announced::Inserted << 3 << 4;
    // Moving to row 1 first makes the announced index differ from the first and last row, so a
    // wrong index cannot pass by chance.
    QTest::newRow("deleting the current row announces that row") << TableAction([](ClientDataSet& t) {
        t.moveTo(1);
        t.deleteCurrent();
    }) << Announced::Removed << 1 << 2;
    // There is no post here either: the cell must be announced as soon as the field is written.
    // Field 2 is the column that the test checks below.
    QTest::newRow("writing a field announces its cell") << TableAction([](ClientDataSet& t) {
        t.moveTo(2);
        t.edit();
        t.field(2).setString("X");
    }) << Announced::Changed << 2 << 3;
    // A reset carries no row, so -1 only fills the column and is not compared.
    QTest::newRow("closing resets to the empty column")
        << TableAction([](ClientDataSet& t) { t.close(); }) << Announced::Reset << -1 << 0;
}

void DataSetModelTest::followsTableChanges()
{
    QFETCH(TableAction, action);
    QFETCH(Announced, announced);
    QFETCH(int, row);
    QFETCH(int, rowsAfter);

    Fixture f;
    // Filling comes before the spies are attached; otherwise the signals caused by opening and
    // loading the table would be counted too.
    f.fillCustomers(3);
    QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&f.model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
    action(f.table);

    QCOMPARE(inserted.count(), announced == Announced::Inserted ? 1 : 0);
    QCOMPARE(removed.count(), announced == Announced::Removed ? 1 : 0);
    QCOMPARE(changed.count(), announced == Announced::Changed ? 1 : 0);
    QCOMPARE(reset.count(), announced == Announced::Reset ? 1 : 0);
    // rowsInserted and rowsRemoved carry parent, first and last, so argument 1 is the first
    // affected row: 3 for the append, 1 for the deletion.
    if (announced == Announced::Inserted) QCOMPARE(inserted.first().at(1).toInt(), row);
    if (announced == Announced::Removed) QCOMPARE(removed.first().at(1).toInt(), row);
    if (announced == Announced::Changed) {
        // Argument 0 of dataChanged is the top left cell of the changed range. Reading "X" back
        // through the model then shows that it serves the edit still in progress.
        const auto cell = changed.first().at(0).value<QModelIndex>();
        QCOMPARE(cell.row(), row);
        QCOMPARE(cell.column(), 2);
        QCOMPARE(f.cell(row, 2), QStringLiteral("X"));
    }
    QCOMPARE(f.model.rowCount(), rowsAfter);
}

void DataSetModelTest::rowIndicatorMarksTheCurrentRow()
{
    Fixture f;
    f.fillCustomers(3);
    // The vertical header shows some text on the current row and none elsewhere; the test leaves
    // open which sign is used.
    const auto marked = [&](int row) { return !f.model.headerData(row, Qt::Vertical).toString().isEmpty(); };
    QVERIFY(marked(0));
    QVERIFY(!marked(2));

    QSignalSpy headers(&f.model, &QAbstractItemModel::headerDataChanged);
    QSignalSpy current(&f.model, &DataSetModel::currentRecordChanged);
    // Going from row 0 to row 2 changes two header cells but counts as one change of current
    // record, whose first argument is the new row.
    f.table.moveTo(2);
    QVERIFY(!marked(0));
    QVERIFY(marked(2));
    QCOMPARE(headers.count(), 2);  // the old row and the new one repaint
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().at(0).toInt(), 2);
}

void DataSetModelTest::loadingAPacketResetsTheModel()
{
    Fixture f;  // no declared fields, as the picker's table
    QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
    // Builds the packet text in UTF-8 and converts it to ANSI before loading, so the Greek text
    // takes the same decoding path as other table text.
    const auto load = [&](const std::vector<Column>& columns,
                          const std::vector<dvk::app::testing::Row>& rows) {
        dvk::clientdata::packet::loadFromPacket(
            f.table, dvk::text::utf8ToAnsi(dvk::app::testing::packetXml(columns, rows)));
    };
    load(kCustomerColumns, {{"1", "Α1", "Άλφα"}, {"2", "Β2", "Βήτα"}});
    // One load may reset the model more than once, so only the minimum is fixed; the columns and
    // rows below prove the final state.
    QVERIFY(resets.count() >= 1);
    QCOMPARE(f.model.columnCount(), 3);
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.cell(1, 2), QStringLiteral("Βήτα"));

    // Another query's packet replaces columns and rows.
    resets.clear();
    load({{"CODE", FieldType::String, 5}}, {{"Χ"}});
    // The spy was cleared, so this reset belongs to the second packet. Three columns shrink to
    // one, which would leave stale columns if the model kept its old layout.
    QVERIFY(resets.count() >= 1);
    QCOMPARE(f.model.columnCount(), 1);
    QCOMPARE(f.model.rowCount(), 1);
    QCOMPARE(f.model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("CODE"));

    // An empty reply closes the table: back to the one empty column.
    dvk::clientdata::packet::loadFromPacket(f.table, "");
    QVERIFY(!f.model.hasFieldColumns());
    QCOMPARE(f.model.columnCount(), 1);
    QCOMPARE(f.model.rowCount(), 0);
}

// The model needs no widgets, so the test runs on a plain core application without a display.
QTEST_GUILESS_MAIN(DataSetModelTest)
#include "DataSetModelTest.moc"
