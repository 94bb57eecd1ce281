// The customer and item lookups against a scripted library and a scripted picker.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <stdexcept>

#include "app/AnsiText.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "channel/ClientLibrary.h"
#include "clientdata/ClientDataSet.h"
#include "support/LookupFixtures.h"
#include "support/TableFixtures.h"
#include "support/WindowSetup.h"
#include "text/Error.h"

using dvk::Variant;
using dvk::app::LookupSource;
using dvk::app::PickerRunner;
using dvk::app::testing::Column;
using dvk::app::testing::packetXml;
using dvk::app::testing::Records;
using dvk::app::testing::Row;
using dvk::app::testing::ScriptedRunner;
using dvk::app::testing::Snapshot;
using dvk::clientdata::ClientDataSet;
using dvk::clientdata::DataSetState;
using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;

// Chooses the lookup and with it the table written: a customer goes to the header FT, an item to
// the line FL.
enum class Kind { Customer, Item };
using ReplyMaker = std::function<Variant()>;
using TableSetup = std::function<void(ClientDataSet& FT, ClientDataSet& FL)>;
// Qt needs these declarations to carry the types through addColumn and QFETCH. They must stand
// outside any namespace, so the types are declared ahead of the unnamed one.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(ReplyMaker)
Q_DECLARE_METATYPE(TableSetup)

namespace {

// The order matters, because the lookup copies by position: ID from field 0, code from field 1,
// name from field 2.
const std::vector<Column> kCustomerColumns{
    {"ID", FieldType::Int32, 0}, {"Κωδικός", FieldType::String, 15}, {"Επωνυμία", FieldType::String, 65}};
// WHSPRICE sits at position 1 and pushes code and description to 2 and 3. The index in the "out of
// bounds" errors below follows from this order.
const std::vector<Column> kItemColumns{{"ID", FieldType::Int32, 0},
                                       {"WHSPRICE", FieldType::Double, 0},
                                       {"Κωδικός", FieldType::String, 15},
                                       {"Περιγραφή", FieldType::String, 65}};

// Takes any text, not just packets, so the failure rows can also use it for error messages and for
// an empty reply.
Variant wideReply(const std::string& utf8)
{
    return Variant::wide(dvk::text::utf8ToUtf16(utf8));
}
// Cells are given as text in column order. An empty list still makes a packet that describes its
// columns, which the lookups treat differently from an empty reply.
Variant customersReply(const std::vector<Row>& rows)
{
    return wideReply(packetXml(kCustomerColumns, rows));
}
Variant itemsReply(const std::vector<Row>& rows)
{
    return wideReply(packetXml(kItemColumns, rows));
}

// Only the query is scripted; connecting and executing give fixed answers, as the lookups here get
// their connection and company id ready-made from Fixture::source.
class FakeLibrary final : public dvk::channel::ClientLibrary {
public:
    struct Query {
        int32_t connection;
        std::string sql, user, password;
    };
    // Called anew for each query, so a test can change the answer between two lookups or make it
    // throw.
    ReplyMaker reply = [] { return Variant(); };
    std::vector<Query> queries;

    int32_t connect(const std::string&, int32_t) override { return 1; }
    void disconnect(int32_t) override {}
    Variant executeXml(int32_t, const std::string&) override { return Variant::wide(u""); }
    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override
    {
        // Recorded before the reply is made, so the query is on the list even when the reply
        // throws.
        queries.push_back({connection, sql, user, password});
        return reply();
    }
};

// Everything one lookup needs: the library it asks, the runner standing in for the user, the
// tables it writes and the window that owns the picker. Each test function run builds a new one,
// so data rows do not affect each other.
struct Fixture {
    FakeLibrary library;
    ScriptedRunner runner;
    Records records;
    QWidget owner;

    // Connection 5 and company 7 differ from each other so that a mix-up shows: 5 must reach the
    // library call and 7 the WHERE clause. The Greek password shows whether its code-page bytes
    // arrive unchanged.
    LookupSource source() { return {library, 5, 7, "demo", dvk::text::utf8ToAnsi("κλειδί")}; }
    void lookup(Kind kind)
    {
        if (kind == Kind::Customer)
            dvk::app::lookupCustomer(&owner, source(), records.FT, runner);
        else
            dvk::app::lookupItem(&owner, source(), records.FL, runner);
    }
    // An empty result means the lookup ended without an exception. The message is held in the ANSI
    // code page and is converted for comparison with the QString literals.
    QString errorOf(Kind kind)
    {
        try {
            lookup(kind);
        } catch (const std::exception& e) {
            return dvk::app::fromAnsi(e.what());
        }
        return {};
    }
};

}  // namespace

class LookupsTest : public QObject {
    Q_OBJECT
private slots:
    void queriesAndShowsThePicker_data();
    void queriesAndShowsThePicker();
    void customerIsCopiedByPosition();
    void itemIsCopiedWithDefaultsForNullsOnly_data();
    void itemIsCopiedWithDefaultsForNullsOnly();
    void packetWithNoRowsCopiesNulls();
    void warehousePriceIsReadOnlyWhenTheLineHasNoPrice_data();
    void warehousePriceIsReadOnlyWhenTheLineHasNoPrice();
    void cancelChangesNothing_data();
    void cancelChangesNothing();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void realModalRunChoosesTheDoubleClickedRow();
};

void LookupsTest::queriesAndShowsThePicker_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<ReplyMaker>("reply");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("titles");

    // The column aliases in the SQL become the grid titles, so the expected titles are those
    // aliases without ID, and for items also without WHSPRICE.
    QTest::newRow("customer") << Kind::Customer << ReplyMaker([] {
        return customersReply({{"1", "Π1", "Α"}});
    }) << QStringLiteral("SELECT ID, CODE Κωδικός, NAME Επωνυμία FROM CUSTOMER WHERE COMID=7")
                              << QStringLiteral("Επιλογή πελάτη")
                              << QStringList{QStringLiteral("Κωδικός"), QStringLiteral("Επωνυμία")};
    QTest::newRow("item")
        << Kind::Item << ReplyMaker([] {
               return itemsReply({{"1", "2.5", "Ε1", "Α"}});
           })
        << QStringLiteral(
               "SELECT ID, WHSPRICE, CODE Κωδικός, DESCRIPTION Περιγραφή FROM MATERIAL WHERE COMID=7")
        << QStringLiteral("Επιλογή είδους")
        << QStringList{QStringLiteral("Κωδικός"), QStringLiteral("Περιγραφή")};
}

void LookupsTest::queriesAndShowsThePicker()
{
    QFETCH(Kind, kind);
    QFETCH(ReplyMaker, reply);
    QFETCH(QString, sql);
    QFETCH(QString, caption);
    QFETCH(QStringList, titles);
    Fixture f;
    f.records.loggedIn();
    f.library.reply = reply;
    // No chosen row means the picker is cancelled, which leaves just the query and the look of the
    // picker to be checked.
    f.runner.chooseRow.reset();
    f.lookup(kind);

    QCOMPARE(f.library.queries.size(), 1u);
    const auto& query = f.library.queries.front();
    QCOMPARE(query.connection, 5);
    // The query travels as 1253 bytes.
    QCOMPARE(QByteArray::fromStdString(query.sql), QByteArray::fromStdString(dvk::app::toAnsi(sql)));
    QCOMPARE(query.user, std::string("demo"));
    // The same conversion as in Fixture::source: the password must pass through the lookup as it
    // was given.
    QCOMPARE(query.password, dvk::text::utf8ToAnsi("κλειδί"));
    QCOMPARE(f.runner.runs, 1);
    QCOMPARE(f.runner.caption, caption);
    QCOMPARE(f.runner.visibleTitles, titles);
    QVERIFY(f.owner.findChildren<TSelFRM*>().isEmpty());  // destroyed after closing
}

void LookupsTest::customerIsCopiedByPosition()
{
    Fixture f;
    f.records.loggedIn();
    // The ampersand and the quotes in the second name have to survive being escaped in the
    // packet's XML and read back.
    f.library.reply = [] {
        return customersReply({{"11", "Π-011", "Άλφα Ο.Ε."}, {"12", "Π-012", "Βήτα & Υιοί \"ΑΕ\""}});
    };
    // Zero-based, so the second customer, the one with ID 12, is the expected result.
    f.runner.chooseRow = 1;
    f.lookup(Kind::Customer);
    QCOMPARE(f.records.FT.fieldByName("CUSID").asInteger(), 12);
    QCOMPARE(f.records.text(f.records.FT, "CUSCODE"), QStringLiteral("Π-012"));
    QCOMPARE(f.records.text(f.records.FT, "CUSNAME"), QStringLiteral("Βήτα & Υιοί \"ΑΕ\""));
    // A customer pick writes its own three fields only: the series stays null and no item line is
    // started.
    QVERIFY(f.records.isNull(f.records.FT, "DSRID"));
    QCOMPARE(f.records.FL.recordCount(), 0);
}

void LookupsTest::itemIsCopiedWithDefaultsForNullsOnly_data()
{
    QTest::addColumn<TableSetup>("before");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<double>("price");

    // The second item is picked below, so its WHSPRICE of 12.5 is the price a line without one
    // receives.
    QTest::newRow("first pick: quantity 1, the warehouse price")
        << TableSetup([](ClientDataSet&, ClientDataSet&) {}) << 1.0 << 12.5;
    // The line table is empty at this point, so edit() starts a new line. The pick must then fill
    // that line rather than add another.
    QTest::newRow("typed quantity and price are kept") << TableSetup([](ClientDataSet&, ClientDataSet& FL) {
        FL.edit();
        FL.fieldByName("PRIMARYQTY").setFloat(3);
        FL.fieldByName("PRICE").setFloat(9.75);
    }) << 3.0 << 9.75;
    // The two defaults are decided separately: the typed 0.5 stays although 12.5 is on offer,
    // while the null quantity becomes 1.
    QTest::newRow("only the null one gets its default") << TableSetup([](ClientDataSet&, ClientDataSet& FL) {
        FL.edit();
        FL.fieldByName("PRICE").setFloat(0.5);
    }) << 1.0 << 0.5;
}

void LookupsTest::itemIsCopiedWithDefaultsForNullsOnly()
{
    QFETCH(TableSetup, before);
    QFETCH(double, quantity);
    QFETCH(double, price);
    Fixture f;
    // Has to run before the lookup, which looks at the line's quantity and price to decide on the
    // defaults.
    before(f.records.FT, f.records.FL);
    f.library.reply = [] {
        return itemsReply({{"31", "4", "Ε-031", "Βίδα"}, {"32", "12.5", "Ε-032", "Παξιμάδι <Μ8>"}});
    };
    f.runner.chooseRow = 1;
    f.lookup(Kind::Item);
    auto& FL = f.records.FL;
    QCOMPARE(FL.recordCount(), 1);
    // The pick leaves the line open and unposted, so the user can go on editing it.
    QCOMPARE(FL.state(), DataSetState::Insert);
    QCOMPARE(FL.fieldByName("ITEID").asInteger(), 32);
    QCOMPARE(f.records.text(FL, "ITECODE"), QStringLiteral("Ε-032"));
    QCOMPARE(f.records.text(FL, "ITEDESCR"), QStringLiteral("Παξιμάδι <Μ8>"));
    QCOMPARE(FL.fieldByName("PRIMARYQTY").asFloat(), quantity);
    QCOMPARE(FL.fieldByName("PRICE").asFloat(), price);

    // A second pick replaces the item on the same one line and keeps what is now set.
    f.runner.chooseRow = 0;
    // The first item's warehouse price is 4, but the price is no longer null after the first pick.
    // In the first data row it therefore stays at 12.5.
    f.lookup(Kind::Item);
    QCOMPARE(FL.recordCount(), 1);
    QCOMPARE(FL.fieldByName("ITEID").asInteger(), 31);
    QCOMPARE(f.records.text(FL, "ITECODE"), QStringLiteral("Ε-031"));
    QCOMPARE(FL.fieldByName("PRIMARYQTY").asFloat(), quantity);
    QCOMPARE(FL.fieldByName("PRICE").asFloat(), price);
}

void LookupsTest::packetWithNoRowsCopiesNulls()
{
    Fixture f;
    f.records.loggedIn();
    // An old value to be overwritten: with no row to read, the lookup must still write nulls and
    // not leave the field alone.
    f.records.FT.fieldByName("CUSCODE").setString("OLD");
    f.library.reply = [] { return customersReply({}); };
    f.lookup(Kind::Customer);
    QCOMPARE(f.runner.rows, 0);
    // A null reads as 0 through asInteger and as an empty string through text, so these
    // comparisons show that the old customer is gone.
    QCOMPARE(f.records.FT.fieldByName("CUSID").asInteger(), 0);
    QCOMPARE(f.records.text(f.records.FT, "CUSCODE"), QString());
    QCOMPARE(f.records.text(f.records.FT, "CUSNAME"), QString());

    f.library.reply = [] { return itemsReply({}); };
    f.lookup(Kind::Item);
    auto& FL = f.records.FL;
    QCOMPARE(FL.fieldByName("ITEID").asInteger(), 0);
    QCOMPARE(f.records.text(FL, "ITECODE"), QString());
    QCOMPARE(FL.fieldByName("PRIMARYQTY").asFloat(), 1.0);
    QCOMPARE(FL.fieldByName("PRICE").asFloat(), 0.0);
    // A null price would also read as 0.0. This tells the two apart: a null warehouse price is
    // written to the line as a real zero.
    QVERIFY(!FL.fieldByName("PRICE").isNull());
}

void LookupsTest::warehousePriceIsReadOnlyWhenTheLineHasNoPrice_data()
{
    QTest::addColumn<bool>("priceSet");
    QTest::addColumn<QString>("error");
    // With a price on the line the column is never converted, so its bad text does no harm.
    // Without one the conversion fails, and the error comes before the item's code or ID is
    // written.
    QTest::newRow("a price set: the pick completes") << true << QString();
    QTest::newRow("no price: the pick fails before any write")
        << false << QStringLiteral("'n/a' is not a valid floating point value");
}

void LookupsTest::warehousePriceIsReadOnlyWhenTheLineHasNoPrice()
{
    QFETCH(bool, priceSet);
    QFETCH(QString, error);
    Fixture f;
    if (priceSet) {
        f.records.FL.edit();
        f.records.FL.fieldByName("PRICE").setFloat(3.5);
    }
    // Taken after the optional price is typed, so it holds the exact line the lookup starts from.
    const Snapshot before = Snapshot::of(f.records.FL);
    // WHSPRICE is sent as a string column holding "n/a", so the packet loads normally and the
    // error can arise only when the value is read as a number.
    f.library.reply = [] {
        return wideReply(packetXml(
            {kItemColumns[0], {"WHSPRICE", FieldType::String, 10}, kItemColumns[2], kItemColumns[3]},
            {{"31", "n/a", "Ε-031", "Βίδα"}}));
    };
    const QString raised = f.errorOf(Kind::Item);
    if (error.isEmpty()) {
        QCOMPARE(raised, QString());
        QCOMPARE(f.records.FL.fieldByName("ITEID").asInteger(), 31);
        QCOMPARE(f.records.FL.fieldByName("PRICE").asFloat(), 3.5);
        // The quantity default does not depend on the price: it is set to 1 although the price was
        // kept.
        QCOMPARE(f.records.FL.fieldByName("PRIMARYQTY").asFloat(), 1.0);
    } else {
        // Only the start is compared, so the message may carry more text after it.
        QVERIFY2(raised.startsWith(error), qPrintable(raised));
        QVERIFY(Snapshot::of(f.records.FL) == before);
    }
}

void LookupsTest::cancelChangesNothing_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<ReplyMaker>("reply");
    QTest::newRow("customer") << Kind::Customer << ReplyMaker([] {
        return customersReply({{"1", "Π1", "Α"}});
    });
    // The line table is empty here, so this row also shows that a cancelled pick does not start a
    // line.
    QTest::newRow("item, no line yet") << Kind::Item << ReplyMaker([] {
        return itemsReply({{"1", "2", "Ε1", "Α"}});
    });
}

void LookupsTest::cancelChangesNothing()
{
    QFETCH(Kind, kind);
    QFETCH(ReplyMaker, reply);
    Fixture f;
    f.records.loggedIn();
    // A value of its own in the header, so that clearing the field would show up as well as
    // overwriting it.
    f.records.FT.fieldByName("CUSCODE").setString("KEEP");
    const Snapshot header = Snapshot::of(f.records.FT);
    const Snapshot line = Snapshot::of(f.records.FL);
    f.library.reply = reply;
    f.runner.chooseRow.reset();
    f.lookup(kind);
    // Proves that the cancel happened in the picker and that the lookup did not stop earlier for
    // another reason.
    QCOMPARE(f.runner.runs, 1);
    QVERIFY(Snapshot::of(f.records.FT) == header);
    QVERIFY(Snapshot::of(f.records.FL) == line);
}

void LookupsTest::failuresChangeNothing_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<ReplyMaker>("reply");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("error");  // empty: any error
    QTest::addColumn<bool>("pickerShown");

    // An empty reply loads nothing and leaves the table closed. The picker still opens, and the
    // error comes only when field 0 is read after OK.
    QTest::newRow("customer: empty reply fails at OK")
        << Kind::Customer << ReplyMaker([] { return wideReply(""); }) << true
        << QStringLiteral("List index out of bounds (0)") << true;
    // The item lookup hides column 1 before the picker runs. A closed table gives the grid a
    // single column, so index 1 is already out of range and no picker appears.
    QTest::newRow("item: empty reply fails hiding WHSPRICE")
        << Kind::Item << ReplyMaker([] { return wideReply(""); }) << true
        << QStringLiteral("List index out of bounds (1)") << false;
    // The header stays out of edit mode because loggedIn is false. That is noticed only on
    // writing, after the user has chosen a row.
    QTest::newRow("customer: header not in edit") << Kind::Customer << ReplyMaker([] {
        return customersReply({{"1", "Π1", "Α"}});
    }) << false << QStringLiteral("FT: Dataset not in edit or insert mode")
                                                  << true;
    // No expected message is given, so any error passes, provided the picker stays away and the
    // tables stay as they were.
    QTest::newRow("customer: an error text is no packet")
        << Kind::Customer << ReplyMaker([] { return wideReply("Λάθος όνομα χρήστη ή κωδικός πρόσβασης"); })
        << true << QString() << false;
    QTest::newRow("item: a short text is no packet")
        << Kind::Item << ReplyMaker([] { return wideReply("Access denied"); }) << true
        << QStringLiteral("Invalid data packet") << false;
    QTest::newRow("item: null reply") << Kind::Item << ReplyMaker([] { return Variant::null(); }) << true
                                      << QStringLiteral("Invalid variant type conversion") << false;
    QTest::newRow("customer: null reply")
        << Kind::Customer << ReplyMaker([] { return Variant::null(); }) << true
        << QStringLiteral("Invalid variant type conversion") << false;
    // The library's own exception must reach the caller with its message unchanged.
    QTest::newRow("the library fails")
        << Kind::Item
        << ReplyMaker([]() -> Variant { throw dvk::Error(dvk::ErrorKind::Io, "Connection lost"); }) << true
        << QStringLiteral("Connection lost") << false;
    // ID and code can be read and only field 2 is missing. The header must still be unchanged, so
    // the lookup has to read every field before it writes the first.
    QTest::newRow("customer: a packet short of columns") << Kind::Customer << ReplyMaker([] {
        return wideReply(packetXml({kCustomerColumns[0], kCustomerColumns[1]}, {{"1", "Π1"}}));
    }) << true << QStringLiteral("List index out of bounds (2)")
                                                         << true;
    // Here the price column exists and can be hidden, so the picker does run, and the missing
    // description at index 3 is found after OK.
    QTest::newRow("item: a packet short of columns") << Kind::Item << ReplyMaker([] {
        return wideReply(packetXml({kItemColumns[0], kItemColumns[1], kItemColumns[2]}, {{"1", "2", "Ε1"}}));
    }) << true << QStringLiteral("List index out of bounds (3)")
                                                     << true;
}

void LookupsTest::failuresChangeNothing()
{
    QFETCH(Kind, kind);
    QFETCH(ReplyMaker, reply);
    QFETCH(bool, loggedIn);
    QFETCH(QString, error);
    QFETCH(bool, pickerShown);
    Fixture f;
    if (loggedIn) f.records.loggedIn();
    // Both tables are recorded whichever lookup runs, so a write to the wrong one is caught too.
    const Snapshot header = Snapshot::of(f.records.FT);
    const Snapshot line = Snapshot::of(f.records.FL);
    f.library.reply = reply;

    const QString raised = f.errorOf(kind);
    QVERIFY(!raised.isEmpty());
    // The exact text is compared only when the data row names one.
    if (!error.isEmpty()) QCOMPARE(raised, error);
    QCOMPARE(f.runner.runs, pickerShown ? 1 : 0);
    if (error == QLatin1String("List index out of bounds (0)"))
        QCOMPARE(f.runner.gridColumns, 1);  // a closed table: one empty column
    QVERIFY(Snapshot::of(f.records.FT) == header);
    QVERIFY(Snapshot::of(f.records.FL) == line);
    // The picker is a child of the owner while it lives, so finding none shows that it was
    // destroyed even though an exception passed through.
    QVERIFY(f.owner.findChildren<TSelFRM*>().isEmpty());
}

void LookupsTest::realModalRunChoosesTheDoubleClickedRow()
{
    Fixture f;
    f.records.loggedIn();
    f.library.reply = [] { return customersReply({{"1", "Π1", "Α"}, {"2", "Π2", "Β"}, {"3", "Π3", "Γ"}}); };
    bool shown = false;
    // Queued before the lookup, which blocks in the modal loop; the loop then runs this with the
    // picker on screen.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        shown = true;
        QCOMPARE(picker->parentWidget(), &f.owner);
        // Second row, code column. visualRect gives viewport coordinates, which is why the double
        // click is sent to the viewport and not to the grid itself.
        const QPoint second = picker->DBGrid1->visualRect(picker->DataSource1->index(1, 1)).center();
        QTest::mouseDClick(picker->DBGrid1->viewport(), Qt::LeftButton, {}, second);
        if (picker->isVisible()) picker->reject();  // never hang on a double click that did not close it
    });
    dvk::app::SystemDesktop desktop;
    dvk::app::ModalPickerRunner modal(desktop, dvk::app::testing::kWindowTitle);
    dvk::app::lookupCustomer(&f.owner, f.source(), f.records.FT, modal);
    QVERIFY(shown);
    // The ID of the second row: the double click both chose the row and accepted the picker, with
    // no button pressed.
    QCOMPARE(f.records.FT.fieldByName("CUSID").asInteger(), 2);
    QCOMPARE(f.records.text(f.records.FT, "CUSNAME"), QStringLiteral("Β"));
}

// The tests create widgets, so they need the QApplication that this macro sets up. The moc file is
// included because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(LookupsTest)
#include "LookupsTest.moc"
