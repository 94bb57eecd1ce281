// The main window over a scripted library: start-up, closing, the login and its failures,
// the error box.
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "WindowHarness.h"
#include "app/AnsiText.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupComboBox.h"
#include "channel/Commands.h"
#include "clientdata/ClientDataSet.h"
#include "text/CodePage.h"
#include "text/Error.h"

using dvk::Variant;
using dvk::app::testing::FakeLibrary;
using dvk::app::testing::kLoginReply;
using dvk::app::testing::nullReply;
using dvk::app::testing::serverReply;
using dvk::app::testing::WindowHarness;
using dvk::clientdata::DataSetState;

namespace {

const QString kTitle = QStringLiteral("app_window");  // this test binary's name by the title rule

// The next widget the Tab key reaches.
QWidget* nextTabStop(QWidget* from)
{
    QWidget* w = from->nextInFocusChain();
    while (w != from && (w->focusPolicy() & Qt::TabFocus) == 0) w = w->nextInFocusChain();
    return w;
}
const QString kStartStatus = QStringLiteral("Δώστε User / Password και πατήστε Σύνδεση");

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsNotConnectedOnTheDataTab()
    {
        WindowHarness h;
        TForm1& f = *h.form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Velquora DVK demo"));
        QCOMPARE(f.PageControl1->currentIndex(), 0);
        QCOMPARE(f.PageControl1->tabText(0), QStringLiteral("Στοιχεία"));
        QCOMPARE(f.PageControl1->tabText(1), QStringLiteral("XML"));
        QCOMPARE(f.Edit2->text(), kStartStatus);
        QVERIFY(f.BitBtn3->isEnabled());
        QCOMPARE(f.connection(), 0);
        QCOMPARE(f.companyId(), 0);
        QCOMPARE(f.EdPass->echoMode(), QLineEdit::Password);
        // The header and line tables are open and empty; the series list waits for a login.
        QVERIFY(f.FT.active() && f.FT.recordCount() == 0);
        QVERIFY(f.FL.active() && f.FL.recordCount() == 0);
        QVERIFY(!f.ClientDataSet3.active());
        QCOMPARE(f.DBLookupComboBox1->count(), 0);
        QCOMPARE(h.library.calls(), 0);
        QVERIFY(h.desktop.errors.empty());
    }

    void everyDocumentedControlIsFoundByName()
    {
        WindowHarness h;
        const char* names[] = {"BitBtn3",      "EdUser",       "EdPass",    "Edit2",
                               "Panel1",       "Panel2",       "Panel3",    "PageControl1",
                               "TabSheet1",    "TabSheet2",    "BitBtn1",   "BitBtn2",
                               "Label1",       "Label2",       "Label3",    "Label4",
                               "Label5",       "Label6",       "Label7",    "Label8",
                               "DBEdit1",      "DBEdit2",      "DBEdit3",   "DBEdit4",
                               "DBEdit5",      "DBEdit6",      "DBEdit7",   "DBLookupComboBox1",
                               "SpeedButton1", "SpeedButton2", "GroupBox1", "GroupBox2",
                               "Memo1",        "Memo2",        "Panel4",    "Panel5",
                               "Button1",      "Button2",      "Button3",   "Splitter1",
                               "PopupMenu1"};
        for (const char* name : names)
            QVERIFY2(h.form->findChild<QObject*>(QLatin1String(name)) != nullptr, name);
    }

    // The font differs from the one the layout was drawn for: no label may run into its box.
    void labelsFitBeforeTheirBoxes_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("box");
        QTest::newRow("user") << "Label7"
                              << "EdUser";
        QTest::newRow("password") << "Label8"
                                  << "EdPass";
        QTest::newRow("series") << "Label2"
                                << "DBLookupComboBox1";
        QTest::newRow("date") << "Label1"
                              << "DBEdit1";
        QTest::newRow("customer") << "Label3"
                                  << "DBEdit2";
        QTest::newRow("item") << "Label4"
                              << "DBEdit4";
        QTest::newRow("quantity") << "Label5"
                                  << "DBEdit6";
        QTest::newRow("price") << "Label6"
                               << "DBEdit7";
    }
    void labelsFitBeforeTheirBoxes()
    {
        QFETCH(QString, label);
        QFETCH(QString, box);
        WindowHarness h;
        h.showActive();
        const auto* l = h.form->findChild<QLabel*>(label);
        const auto* b = h.form->findChild<QWidget*>(box);
        QVERIFY(l && b);
        QVERIFY(QFontMetrics(l->font()).inFont(QChar(0x03A3)));  // a font that draws Greek
        QVERIFY2(l->x() + l->sizeHint().width() <= b->x(), qPrintable(l->text()));
    }

    void buttonsShowTheirWholeText_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name : {"BitBtn3", "BitBtn1", "BitBtn2", "Button1", "Button2", "Button3"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void buttonsShowTheirWholeText()
    {
        QFETCH(QString, button);
        WindowHarness h;
        h.showActive();
        h.form->PageControl1->setCurrentIndex(1);
        const auto* b = h.form->findChild<QPushButton*>(button);
        QVERIFY(b);
        const int textWidth = QFontMetrics(b->font()).horizontalAdvance(b->text());
        const int iconWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        QVERIFY2(textWidth + iconWidth <= b->width(), qPrintable(b->text()));
    }

    void dateBoxComesBeforeTheSeriesInTheTabOrder()
    {
        WindowHarness h;
        TForm1& f = *h.form;
        QCOMPARE(nextTabStop(f.BitBtn3), static_cast<QWidget*>(f.EdUser));
        QCOMPARE(nextTabStop(f.EdUser), static_cast<QWidget*>(f.EdPass));
        QCOMPARE(nextTabStop(f.EdPass), static_cast<QWidget*>(f.Edit2));
        QCOMPARE(nextTabStop(f.Edit2), static_cast<QWidget*>(f.DBEdit1));
        QCOMPARE(nextTabStop(f.DBEdit1), static_cast<QWidget*>(f.DBLookupComboBox1));
        QCOMPARE(nextTabStop(f.DBLookupComboBox1), static_cast<QWidget*>(f.DBEdit2));
        QCOMPARE(nextTabStop(f.DBEdit5), static_cast<QWidget*>(f.DBEdit6));
    }

    void closingBeforeLoginCallsNothing()
    {
        WindowHarness h;
        h.showActive();
        h.form->BitBtn2->click();
        QVERIFY(!h.form->isVisible());
        h.form.reset();
        QCOMPARE(h.library.calls(), 0);
    }

    void closingAfterLoginDisconnectsOnce()
    {
        WindowHarness h;
        h.showActive();
        h.logIn();
        QCOMPARE(h.form->connection(), 41);
        h.form->close();
        h.form.reset();
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
    }

    void failingCloseIsShownAndShutdownGoesOn()
    {
        WindowHarness h;
        h.logIn();
        h.library.onDisconnect = [] { throw dvk::Error(dvk::ErrorKind::Io, "server gone"); };
        h.form.reset();
        QCOMPARE(h.library.disconnects.size(), size_t{1});
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message, QStringLiteral("server gone."));
    }

    void loginSucceeds()
    {
        WindowHarness h;
        h.logIn(QStringLiteral("Νίκος"), QStringLiteral("p\"&w"));
        TForm1& f = *h.form;
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(f.Edit2->text(), QStringLiteral("Connection successfull"));
        QVERIFY(!f.BitBtn3->isEnabled());
        QCOMPARE(f.connection(), 41);
        QCOMPARE(f.companyId(), 12);
        // The login command goes out in the code page, as built; the query gets the boxes as typed.
        const std::string user = dvk::app::toAnsi(QStringLiteral("Νίκος"));
        QCOMPARE(h.library.documents,
                 std::vector<std::string>{dvk::channel::buildGenParamsCommand(user, "p\"&w")});
        QCOMPARE(h.library.executeHandles, std::vector<int32_t>{41});
        QCOMPARE(h.library.queries.size(), size_t{1});
        const FakeLibrary::Query& q = h.library.queries[0];
        QCOMPARE(q.connection, 41);
        QCOMPARE(q.user, user);
        QCOMPARE(q.password, std::string("p\"&w"));
        QCOMPARE(q.sql,
                 std::string("SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T "
                             "WHERE S.COMID=12 AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND "
                             "T.TNACODE=7 ORDER BY S.CODEID"));
        // The header is open for entry with today's date, and no series chosen yet.
        QCOMPARE(f.FT.state(), DataSetState::Insert);
        QCOMPARE(f.FT.recordCount(), 1);
        QCOMPARE(f.FTFTRDATE->asDateTime(), dvk::app::testing::fixedToday());
        QCOMPARE(f.DBEdit1->text(), QStringLiteral("14/3/2026"));
        QVERIFY(f.FTDSRID->isNull());
        QCOMPARE(f.DBLookupComboBox1->count(), 2);
        QCOMPARE(f.DBLookupComboBox1->itemText(1), QStringLiteral("Απόδειξη λιανικής"));
        QCOMPARE(f.DBLookupComboBox1->currentIndex(), -1);
        QCOMPARE(h.library.disconnects.size(), size_t{0});
    }

    void loginWithoutCompanyIdAsksForCompanyZero()
    {
        WindowHarness h;
        h.library.executeReplies.push_back(serverReply("<VLQREPLY/>"));
        h.form->BitBtn3->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->companyId(), 0);
        QVERIFY(h.library.queries.at(0).sql.find("S.COMID=0 ") != std::string::npos);
    }

    void emptySeriesReplyLogsInWithAnEmptyList()
    {
        WindowHarness h;
        h.library.executeReplies.push_back(serverReply(kLoginReply));
        h.library.queryReplies.push_back(nullReply());  // a null series reply reads as empty text
        h.form->BitBtn3->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->Edit2->text(), QStringLiteral("Connection successfull"));
        QVERIFY(!h.form->ClientDataSet3.active());
        QCOMPARE(h.form->DBLookupComboBox1->count(), 0);
    }

    void unavailableServerShowsThePlainDialog()
    {
        WindowHarness h;
        h.library.handle = 0;
        h.form->BitBtn3->click();
        QCOMPARE(h.desktop.messages.size(), size_t{1});
        QCOMPARE(h.desktop.messages[0].caption, kTitle);
        QCOMPARE(h.desktop.messages[0].message, QStringLiteral("Το VELQUORA δεν είναι διαθέσιμο"));
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.library.calls(), 1);  // the connect alone
        QCOMPARE(h.form->Edit2->text(), QString());
        QVERIFY(h.form->BitBtn3->isEnabled());
    }

    // Each failure after connecting: the error box, the connection closed, the button usable.
    void failedLoginClosesTheConnection_data()
    {
        QTest::addColumn<QString>("loginReply");  // "null" for a null value
        QTest::addColumn<QString>("seriesReply");
        QTest::addColumn<QString>("shown");
        QTest::newRow("login refused") << "Λάθος κωδικός χρήστη"
                                       << ""
                                       << "Λάθος κωδικός χρήστη.";
        QTest::newRow("null login reply") << "null"
                                          << ""
                                          << "Invalid variant type conversion.";
        QTest::newRow("series refused") << QString::fromLatin1(kLoginReply) << "No access to DOCSERIES"
                                        << "No access to DOCSERIES.";
        QTest::newRow("series too short for a packet") << QString::fromLatin1(kLoginReply) << "<DATAPACKET/>"
                                                       << "Invalid data packet.";
    }
    void failedLoginClosesTheConnection()
    {
        QFETCH(QString, loginReply);
        QFETCH(QString, seriesReply);
        QFETCH(QString, shown);
        WindowHarness h;
        h.library.executeReplies.push_back(
            loginReply == QStringLiteral("null") ? nullReply() : serverReply(loginReply.toStdString()));
        h.library.queryReplies.push_back(serverReply(seriesReply.toStdString()));
        h.form->BitBtn3->click();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].caption, kTitle);
        QCOMPARE(h.desktop.errors[0].message, shown);
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
        QCOMPARE(h.form->connection(), 0);
        QCOMPARE(h.form->Edit2->text(), QString());
        QVERIFY(h.form->BitBtn3->isEnabled());
        QCOMPARE(h.form->FT.recordCount(), 0);
    }

    // The last step failing used to leave the button disabled with no connection open.
    void failureInTheLastStepLeavesTheButtonUsable()
    {
        WindowHarness h;
        h.form->FT.close();  // the header cannot be put into edit now
        h.logIn();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QVERIFY(h.desktop.errors[0].message.startsWith(QStringLiteral("FT: ")));
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
        QVERIFY(h.form->BitBtn3->isEnabled());
        // The series list loaded before the failure stays; a second attempt loads it again.
        QVERIFY(h.form->ClientDataSet3.active());
        h.form->FT.open();
        h.logIn();
        QVERIFY2(h.desktop.errors.size() == 1, qPrintable(h.desktop.errors.back().message));
        QCOMPARE(h.form->Edit2->text(), QStringLiteral("Connection successfull"));
        QCOMPARE(h.form->DBLookupComboBox1->count(), 2);
    }

    void libraryCallsShowTheWaitCursor()
    {
        WindowHarness h;
        auto waiting = [] {
            return QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        bool duringLogin = false;
        h.library.executeReplies.push_back([&] {
            duringLogin = waiting();
            return Variant::ansi(kLoginReply);
        });
        h.library.queryReplies.push_back(
            []() -> Variant { throw dvk::Error(dvk::ErrorKind::Io, "link down"); });
        h.form->BitBtn3->click();
        QVERIFY(duringLogin);
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QVERIFY2(QApplication::overrideCursor() == nullptr, "a failed call must give the cursor back");
    }

    void aDateTypedBeforeLoginIsReplacedByToday()
    {
        WindowHarness h;
        h.showActive();
        h.form->DBEdit1->setFocus();
        QTest::keyClicks(h.form->DBEdit1, QStringLiteral("1/1/2020"));
        h.form->EdUser->setFocus();
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("1/1/2020"));
        h.logIn();
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/2026"));
        QCOMPARE(h.form->FT.recordCount(), 1);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
