// The desktop program against vlqserver serve over loopback, offscreen: login, the lookups
// and sending go through libdvk's HTTP transport; a server that is down or goes away shows
// the user a box, and the program goes on once it is back.
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "ServerProcess.h"
#include "TempStore.h"
#include "app/FMain.h"
#include "app/widgets/DBLookupComboBox.h"
#include "app/widgets/Memo.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/LookupFixtures.h"
#include "support/WindowHarness.h"

using dvk::app::testing::RecordingDesktop;
using dvk::app::testing::ScriptedRunner;

class AppOverNetworkTest : public QObject {
    Q_OBJECT

    dvk::testsupport::TempDir dir_;
    std::unique_ptr<dvk::testsupport::ServerProcess> server_;
    std::unique_ptr<dvk::channel::ClientLibrary> library_;
    RecordingDesktop desktop_;
    ScriptedRunner pickers_;
    std::unique_ptr<TForm1> form_;

    void logIn() { dvk::app::testing::logIn(*form_); }
    QString lastError() const { return desktop_.errors.empty() ? QString() : desktop_.errors.back().message; }

private slots:
    void initTestCase()
    {
        const std::string database = dir_.file("velquora.db");
        dvk::testsupport::createDemoDatabase(database, "demo");
        server_ = std::make_unique<dvk::testsupport::ServerProcess>(DVK_VLQSERVER, database);
        qputenv("DVK_SERVER", QByteArray::fromStdString(server_->address()));
        library_ = dvk::channel::makeDvkLibrary();
    }
    void cleanupTestCase() { qunsetenv("DVK_SERVER"); }

    void init()
    {
        desktop_ = RecordingDesktop();
        pickers_.runs = 0;
        form_ = dvk::app::testing::openWindow(*library_, desktop_, pickers_,
                                              QString::fromStdString(dir_.path().string()));
    }
    void cleanup() { form_.reset(); }

    void loginLookupsAndSendingGoOverTheNetwork()
    {
        logIn();
        QVERIFY2(desktop_.errors.empty(), qPrintable(lastError()));
        QCOMPARE(form_->Edit2->text(), QStringLiteral("Connection successfull"));
        QVERIFY(form_->DBLookupComboBox1->count() > 0);
        form_->DBLookupComboBox1->setCurrentIndex(0);
        emit form_->DBLookupComboBox1->activated(0);

        pickers_.chooseRow = 1;
        form_->SpeedButton1->click();
        pickers_.chooseRow = 0;
        form_->SpeedButton2->click();
        QVERIFY2(desktop_.errors.empty(), qPrintable(lastError()));
        QCOMPARE(pickers_.runs, 2);
        QVERIFY(form_->FTCUSID->asInteger() > 0);
        QVERIFY(form_->FLITEID->asInteger() > 0);

        form_->BitBtn1->click();
        QVERIFY2(desktop_.errors.empty(), qPrintable(lastError()));
        const std::string reply = form_->Memo2->text();
        QVERIFY2(reply.rfind('<', 0) == 0, reply.c_str());

        dvk::clientdata::ClientDataSet stored("stored");
        dvk::clientdata::packet::loadFromPacket(
            stored, dvk::channel::replyToText(library_->getQueryData(
                        form_->connection(),
                        "SELECT F.CUSID, L.ITEID FROM FINTRADE F, STORETRADELINES L WHERE L.FTRID=F.ID",
                        "demo", "demo")));
        QCOMPARE(stored.recordCount(), 1);
        QCOMPARE(stored.field(0).asInteger(), form_->FTCUSID->asInteger());
        QCOMPARE(stored.field(1).asInteger(), form_->FLITEID->asInteger());
    }

    void aServerThatIsDownAtLoginIsNotAvailable()
    {
        QCOMPARE(server_->terminate(), 0);
        logIn();
        server_->start();
        QCOMPARE(desktop_.messages.size(), size_t{1});
        QCOMPARE(desktop_.messages[0].message, QStringLiteral("Το VELQUORA δεν είναι διαθέσιμο"));
        QVERIFY(desktop_.errors.empty());
        QVERIFY(form_->BitBtn3->isEnabled());
    }

    void aServerThatGoesAwayGivesAnErrorBoxAndTheNextClickWorks()
    {
        logIn();
        QVERIFY2(desktop_.errors.empty(), qPrintable(lastError()));
        server_->kill();
        pickers_.chooseRow = 0;
        form_->SpeedButton1->click();
        // The lookup loads the library's error text as a packet, as it would any error reply.
        QCOMPARE(desktop_.errors.size(), size_t{1});
        QVERIFY(!lastError().isEmpty());
        QCOMPARE(pickers_.runs, 0);

        server_->start();
        form_->SpeedButton1->click();
        QCOMPARE(desktop_.errors.size(), size_t{1});
        QCOMPARE(pickers_.runs, 1);
        QVERIFY(form_->FTCUSID->asInteger() > 0);
    }
};

QTEST_MAIN(AppOverNetworkTest)
#include "AppOverNetworkTest.moc"
