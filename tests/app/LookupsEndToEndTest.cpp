// The lookups through the real client library and the embedded engine on a temporary database.
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/AnsiText.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBGrid.h"
#include "channel/Commands.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/LookupFixtures.h"
#include "support/WindowSetup.h"
#include "text/Utf.h"

using dvk::app::LookupSource;
using dvk::app::testing::Records;
using dvk::app::testing::ScriptedRunner;
using dvk::app::testing::Snapshot;
using dvk::clientdata::ClientDataSet;

// Qt Test runs initTestCase before the first test and cleanupTestCase after the last, so the tests
// share one library, one connection and one company id. Each test builds its own Records, so a row
// copied by one is not seen by the next.
class LookupsEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void customerIsTheChosenDatabaseRow();
    void itemTakesItsWarehousePrice();
    void typingFindsTheRowInTheRealPicker();
    void wrongPasswordChangesNothing();
    void queryTextIsTheWideReplyReadAsText();

private:
    // Dereferences library_, so it may be called only after initTestCase has made the library. The
    // default password is the one that logs in; a test of a refused login passes another.
    LookupSource source(const char* password = "demo")
    {
        return {*library_, connection_, companyId_, "demo", password};
    }
    // One row of a query through the same library, for checking what was copied.
    void queryRow(const std::string& sql, ClientDataSet& into)
    {
        dvk::clientdata::packet::loadFromPacket(
            into, dvk::channel::replyToWideText(library_->getQueryData(connection_, sql, "demo", "demo")));
        // A mismatch here is recorded as a failure but returns only from this helper; the calling
        // test goes on to its next statement.
        QCOMPARE(into.recordCount(), 1);
    }

    // Declared before library_ and so destroyed after it: the directory with the database outlives
    // the library that has it open.
    QTemporaryDir dir_;
    std::unique_ptr<dvk::channel::ClientLibrary> library_;
    // Zero stands for no connection, which is what cleanupTestCase tests before it disconnects.
    int32_t connection_ = 0;
    int32_t companyId_ = 0;
};

void LookupsEndToEndTest::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Comes before the library is made and connected, so that the connection already finds the
    // temporary database.
    dvk::app::testing::useEmbeddedDatabase(dir_.path());
    library_ = dvk::channel::makeDvkLibrary();
    connection_ = library_->connect("", 8444);
    QVERIFY(connection_ != 0);
    const std::string reply = dvk::channel::replyToText(
        library_->executeXml(connection_, dvk::channel::buildGenParamsCommand("demo", "demo")));
    // The lookups filter by this id, so the tests need a real one. The whole reply is the failure
    // message, since a refused login arrives as text.
    companyId_ = dvk::channel::extractCompanyId(reply);
    QVERIFY2(companyId_ > 0, reply.c_str());
}

void LookupsEndToEndTest::cleanupTestCase()
{
    // cleanupTestCase also runs when initTestCase stopped early, so the library may not exist yet
    // or may not be connected.
    if (library_ && connection_) library_->disconnect(connection_);
}

void LookupsEndToEndTest::customerIsTheChosenDatabaseRow()
{
    Records records;
    records.loggedIn();
    ScriptedRunner runner;
    // Rows count from zero, so this is the second customer; a lookup that ignored the choice and
    // took the first row would fail the comparisons below.
    runner.chooseRow = 1;
    QWidget owner;
    dvk::app::lookupCustomer(&owner, source(), records.FT, runner);
    QVERIFY(runner.rows > 1);
    // The query also fetches the ID, which the lookup needs but the picker hides.
    QCOMPARE(runner.visibleTitles, (QStringList{QStringLiteral("Κωδικός"), QStringLiteral("Επωνυμία")}));

    const int64_t id = records.FT.fieldByName("CUSID").asInteger();
    QVERIFY(id > 0);
    ClientDataSet row("check");
    queryRow("SELECT CODE, NAME FROM CUSTOMER WHERE ID=" + std::to_string(id), row);
    // Both sides are compared as stored bytes. Characters lost to question marks in both copies
    // would still compare equal, which is why the name is also searched for one.
    QCOMPARE(records.FT.fieldByName("CUSCODE").asString(), row.field(0).asString());
    QCOMPARE(records.FT.fieldByName("CUSNAME").asString(), row.field(1).asString());
    // Greek survives the trip: the name is no run of question marks.
    QVERIFY(!records.text(records.FT, "CUSNAME").contains(QLatin1Char('?')));
}

void LookupsEndToEndTest::itemTakesItsWarehousePrice()
{
    Records records;
    ScriptedRunner runner;
    runner.chooseRow = 0;
    QWidget owner;
    dvk::app::lookupItem(&owner, source(), records.FL, runner);
    QVERIFY(runner.rows > 0);
    QCOMPARE(runner.visibleTitles, (QStringList{QStringLiteral("Κωδικός"), QStringLiteral("Περιγραφή")}));

    // The header is not opened for this test: an item goes to the line table, and the lookup
    // starts the line itself.
    const int64_t id = records.FL.fieldByName("ITEID").asInteger();
    ClientDataSet row("check");
    queryRow("SELECT CODE, DESCRIPTION, WHSPRICE FROM MATERIAL WHERE ID=" + std::to_string(id), row);
    QCOMPARE(records.FL.fieldByName("ITECODE").asString(), row.field(0).asString());
    QCOMPARE(records.FL.fieldByName("ITEDESCR").asString(), row.field(1).asString());
    // Quantity and price are null on a fresh line, so the quantity becomes 1 and the price comes
    // from WHSPRICE, field 2 of the check query.
    QCOMPARE(records.FL.fieldByName("PRIMARYQTY").asFloat(), 1.0);
    QCOMPARE(records.FL.fieldByName("PRICE").asFloat(), row.field(2).asFloat());
}

void LookupsEndToEndTest::typingFindsTheRowInTheRealPicker()
{
    Records records;
    records.loggedIn();
    QWidget owner;
    QString wantedCode;
    bool shown = false;
    // lookupCustomer blocks until the picker closes, so the typing is queued first and runs inside
    // the picker's own event loop. The captured locals outlive that loop.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        QVERIFY(picker);
        shown = true;
        QCOMPARE(picker->windowTitle(), QStringLiteral("Επιλογή πελάτη"));
        // Type the whole code of the last customer: the search lands on it.
        auto* model = picker->DataSource1.get();
        // Column 0 is the hidden ID and column 1 the code. The last row is used so that a search
        // that never moved from the top is noticed when there are several customers.
        wantedCode = model->data(model->index(model->rowCount() - 1, 1)).toString();
        picker->DBGrid1->setFocus();
        // Each character travels as the event's text with an unknown key code, so Greek letters
        // and digits take the same path.
        for (QChar c : wantedCode)
            QTest::sendKeyEvent(QTest::Click, picker->DBGrid1, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::mouseClick(picker->BitBtn1, Qt::LeftButton);
        // If the button did not close the picker, this does, so the blocked call returns and the
        // test fails instead of hanging.
        if (picker->isVisible()) picker->reject();
    });
    dvk::app::SystemDesktop desktop;
    dvk::app::ModalPickerRunner modal(desktop, dvk::app::testing::kWindowTitle);
    dvk::app::lookupCustomer(&owner, source(), records.FT, modal);
    QVERIFY(shown);
    QCOMPARE(records.text(records.FT, "CUSCODE"), wantedCode);
}

void LookupsEndToEndTest::wrongPasswordChangesNothing()
{
    Records records;
    records.loggedIn();
    // Taken after loggedIn has opened the header, so a difference can come only from the lookup.
    const Snapshot before = Snapshot::of(records.FT);
    ScriptedRunner runner;
    QWidget owner;
    QString error;
    try {
        dvk::app::lookupCustomer(&owner, source("wrong"), records.FT, runner);
    } catch (const std::exception& e) {
        error = dvk::app::fromAnsi(e.what());
    }
    QVERIFY(!error.isEmpty());
    // The refusal is found while the reply is being read, before a picker is run.
    QCOMPARE(runner.runs, 0);
    QVERIFY(Snapshot::of(records.FT) == before);
}

// The lookups read a reply's text as it comes in pieces, never as UTF-16: the same bytes as
// the reply read through its UTF-16, in both forms, for packets and error texts alike.
void LookupsEndToEndTest::queryTextIsTheWideReplyReadAsText()
{
    using dvk::channel::ReplyForm;
    struct Row {
        const char* sql;
        const char* password;
    };
    const Row rows[] = {
        {"SELECT ID, CODE, NAME FROM CUSTOMER", "demo"},
        // A NUL, a character 1253 lacks and one outside the basic plane, inside a packet.
        {"SELECT 'a' || char(0) || 'b' AS T, char(8364, 1046, 128512, 940) AS U", "demo"},
        {"SELECT ID FROM CUSTOMER", "wrong"},
        {"SELECT FROM", "demo"},
    };
    for (const Row& row : rows) {
        // The literals are UTF-8, while the library takes its SQL in the ANSI code page.
        const std::string sql = dvk::text::utf8ToAnsi(row.sql);
        const dvk::Variant reply = library_->getQueryData(connection_, sql, "demo", row.password);
        // The variant reply is the reference, and getQueryText asks the same query again. Copying
        // the view into a string at once keeps the bytes after the returned text is gone and gives
        // QCOMPARE two operands of one type.
        QCOMPARE(
            std::string(
                library_->getQueryText(connection_, sql, "demo", row.password, ReplyForm::WideText).view()),
            dvk::channel::replyToWideText(reply));
        QCOMPARE(std::string(
                     library_->getQueryText(connection_, sql, "demo", row.password, ReplyForm::Text).view()),
                 dvk::channel::replyToText(reply));
    }
}

QTEST_MAIN(LookupsEndToEndTest)
#include "LookupsEndToEndTest.moc"
