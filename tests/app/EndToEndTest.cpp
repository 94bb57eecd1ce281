// The window against the real client library and its embedded engine, on a fresh database:
// login, closing, and the main road from login to the stored document.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/Desktop.h"
#include "app/FMain.h"
#include "app/FSel.h"
#include "app/FormatsFromLocale.h"
#include "app/Lookups.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupComboBox.h"
#include "app/widgets/Memo.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/WindowHarness.h"

using dvk::app::testing::RecordingDesktop;

namespace {

// Forwards to the real library and notes the connection handles.
class CountingLibrary final : public dvk::channel::ClientLibrary {
public:
    // Keeps only a reference, so the wrapped library must outlive this object.
    explicit CountingLibrary(dvk::channel::ClientLibrary& inner) : inner_(inner) {}
    std::vector<int32_t> connected, disconnected;

    int32_t connect(const std::string& server, int32_t port) override
    {
        // The inner call finishes before its handle is added, so a connect that throws leaves no
        // entry.
        connected.push_back(inner_.connect(server, port));
        return connected.back();
    }
    void disconnect(int32_t connection) override
    {
        // Noted before forwarding, so the attempt counts even if the inner call throws.
        disconnected.push_back(connection);
        inner_.disconnect(connection);
    }
    dvk::Variant executeXml(int32_t connection, const std::string& document) override
    {
        return inner_.executeXml(connection, document);
    }
    dvk::Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                              const std::string& password) override
    {
        return inner_.getQueryData(connection, sql, user, password);
    }

private:
    dvk::channel::ClientLibrary& inner_;
};

// Answers each modal picker the way a user would: the row at `row`, then "Επιλογή".
void chooseInNextPicker(int row)
{
    // Call this before the click that opens the picker: that click blocks in the picker's own
    // event loop, and the timer fires inside it. The row is captured by value because this
    // function has returned by then.
    QTimer::singleShot(0, [row] {
        auto* picker = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        if (picker == nullptr) return;
        // The picker answers with the current row of its table, so the move has to precede the
        // click.
        picker->ClientDataSet1.moveTo(row);
        picker->BitBtn1->click();
    });
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Made once and shared by the tests. It is declared before library_, which refers to it, and
    // form_ comes last, so destruction runs from the window down to the library.
    std::unique_ptr<dvk::channel::ClientLibrary> real_;
    std::unique_ptr<CountingLibrary> library_;
    RecordingDesktop desktop_;
    dvk::app::ModalPickerRunner pickers_{desktop_, dvk::app::testing::kWindowTitle};
    std::unique_ptr<TForm1> form_;

    void openWindow(const dvk::text::FormatSettings& formats = dvk::text::FormatSettings::invariant())
    {
        // Replaces the counter, so counts start from nothing for each window. The previous form
        // must already be gone, since it was opened on the old counter.
        library_ = std::make_unique<CountingLibrary>(*real_);
        // Assigned in place rather than recreated: pickers_ was built on this same object and must
        // go on reporting to it.
        desktop_ = RecordingDesktop();
        form_ = dvk::app::testing::openWindow(*library_, desktop_, pickers_, dir_.path(), formats);
    }

    void logIn(const char* password)
    {
        dvk::app::testing::logIn(*form_, QStringLiteral("demo"), QString::fromLatin1(password));
    }

    // Rows of a query asked through the library, as a table.
    void query(const std::string& sql, dvk::clientdata::ClientDataSet& into)
    {
        // Uses the window's own connection, so it works only after a login and while the form
        // exists.
        const dvk::Variant reply = real_->getQueryData(form_->connection(), sql, "demo", "demo");
        dvk::clientdata::packet::loadFromPacket(into, dvk::channel::replyToText(reply));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The database location is set before the library is created. The directory serves the
        // whole run, so documents stored by one test are still there for the next.
        dvk::app::testing::useEmbeddedDatabase(dir_.path());
        real_ = dvk::channel::makeDvkLibrary();
    }

    void init() { openWindow(); }
    // Runs after a failed test as well. Tests that already reset the form do no harm, as resetting
    // an empty pointer does nothing.
    void cleanup() { form_.reset(); }

    void loginAndCloseUseOneConnection()
    {
        logIn("demo");
        QVERIFY(desktop_.errors.empty());
        QCOMPARE(form_->Edit2->text(), QStringLiteral("Connection successfull"));
        QVERIFY(form_->companyId() != 0);
        QVERIFY(form_->DBLookupComboBox1->count() > 0);
        QVERIFY(!form_->DBEdit1->text().isEmpty());
        form_->close();
        // The form is destroyed before the handles are compared, so a disconnect made on closing
        // or on destruction is counted. library_ stays alive for the comparison.
        form_.reset();
        QCOMPARE(library_->connected.size(), size_t{1});
        // Equal lists mean that the handle opened was given back exactly once; a second disconnect
        // would make them differ.
        QCOMPARE(library_->disconnected, library_->connected);
    }

    void closingBeforeLoginTouchesNoConnection()
    {
        form_.reset();
        QVERIFY(library_->connected.empty() && library_->disconnected.empty());
    }

    void wrongPasswordShowsTheServersTextAndKeepsTheButton()
    {
        logIn("not the password");
        QCOMPARE(desktop_.errors.size(), size_t{1});
        QVERIFY(!desktop_.errors[0].message.isEmpty());
        // A leading '<' would mean that a raw XML reply was shown instead of the text inside it.
        QVERIFY(!desktop_.errors[0].message.startsWith(QLatin1Char('<')));
        QVERIFY(form_->BitBtn3->isEnabled());
        QCOMPARE(form_->connection(), 0);
        // A handle opened for the failed login must have been released, and the form is back at
        // connection 0.
        QCOMPARE(library_->disconnected, library_->connected);
        QCOMPARE(form_->Edit2->text(), QString());
    }

    void theMainRoadStoresTheDocument()
    {
        logIn("demo");
        QVERIFY(desktop_.errors.empty());
        form_->DBLookupComboBox1->setCurrentIndex(0);
        // Setting the index from code does not emit activated, which Qt keeps for a user's choice,
        // so the signal is sent by hand.
        emit form_->DBLookupComboBox1->activated(0);
        const auto series = form_->FTDSRID->asInteger();
        // The first picker takes row 1 and the second row 0. Each answer is queued just before its
        // own button, as the timer serves one picker only.
        chooseInNextPicker(1);
        form_->SpeedButton1->click();
        chooseInNextPicker(0);
        form_->SpeedButton2->click();
        QVERIFY(desktop_.errors.empty());
        QVERIFY(!form_->DBEdit3->text().isEmpty());
        // The quantity starts at 1, so finding 3 in the database later proves that the typed value
        // got there.
        QCOMPARE(form_->FLPRIMARYQTY->asFloat(), 1.0);
        // The user comes back to the window, types a quantity of 3 and sends.
        QApplication::setActiveWindow(form_.get());
        form_->DBEdit6->setFocus();
        // With the old text selected, "3" replaces it instead of being added to it.
        form_->DBEdit6->selectAll();
        QTest::keyClicks(form_->DBEdit6, QStringLiteral("3"));
        // click() does not move the focus, so it is moved first and DBEdit6 sees the user leave,
        // as it would with a real mouse click.
        form_->BitBtn1->setFocus();
        form_->BitBtn1->click();
        // The message argument may be evaluated even when the check passes, so it must not index
        // an empty list.
        QVERIFY2(desktop_.errors.empty(),
                 desktop_.errors.empty() ? "" : qPrintable(desktop_.errors[0].message));
        QCOMPARE(form_->PageControl1->currentIndex(), 1);
        const std::string reply = form_->Memo2->text();
        // Searching backwards from position 0 looks at that position only, so this means "starts
        // with". If it fails, the reply itself is printed.
        QVERIFY2(reply.rfind('<', 0) == 0, reply.c_str());

        dvk::clientdata::ClientDataSet stored("stored");
        query(
            "SELECT F.DSRID, F.CUSID, L.ITEID, L.PRIMARYQTY, L.PRICE FROM FINTRADE F, STORETRADELINES L "
            "WHERE L.FTRID=F.ID",
            stored);
        // One document with one line gives one joined row. This relies on no earlier test having
        // stored a document; Qt Test runs the slots in declaration order.
        QCOMPARE(stored.recordCount(), 1);
        QCOMPARE(stored.field(0).asInteger(), series);
        QCOMPARE(stored.field(1).asInteger(), form_->FTCUSID->asInteger());
        QCOMPARE(stored.field(2).asInteger(), form_->FLITEID->asInteger());
        QCOMPARE(stored.field(3).asFloat(), 3.0);
        QCOMPARE(stored.field(4).asFloat(), form_->FLPRICE->asFloat());
    }

    // Under a Greek locale the time carries the locale's designator to the server, which
    // stores the afternoon hour.
    void anAfternoonTimeUnderGreekFormatsIsStoredWithItsHour()
    {
        // init has already opened a window with invariant formats; it has to go before openWindow
        // replaces the library under it.
        form_.reset();
        openWindow(dvk::app::formatSettingsFromLocale(QLocale(QStringLiteral("el_GR"))));
        logIn("demo");
        QVERIFY(desktop_.errors.empty());
        emit form_->DBLookupComboBox1->activated(0);
        chooseInNextPicker(0);
        form_->SpeedButton1->click();
        chooseInNextPicker(0);
        form_->SpeedButton2->click();
        QApplication::setActiveWindow(form_.get());
        form_->DBEdit1->setFocus();
        form_->DBEdit1->selectAll();
        for (QChar c : QStringLiteral("15/12/2026 2:30 μ.μ."))
            QTest::sendKeyEvent(QTest::Click, form_->DBEdit1, Qt::Key_unknown, QString(c), Qt::NoModifier);
        // Leaving the field makes it parse and rewrite its text: the typed "2:30 μ.μ." comes back
        // as "2:30:00 Μ.Μ.".
        form_->DBEdit6->setFocus();
        QVERIFY2(desktop_.errors.empty(),
                 desktop_.errors.empty() ? "" : qPrintable(desktop_.errors[0].message));
        QCOMPARE(form_->DBEdit1->text(), QStringLiteral("15/12/2026 2:30:00 Μ.Μ."));
        form_->BitBtn1->click();
        QVERIFY2(desktop_.errors.empty(),
                 desktop_.errors.empty() ? "" : qPrintable(desktop_.errors[0].message));
        const std::string reply = form_->Memo2->text();
        QVERIFY2(reply.rfind('<', 0) == 0, reply.c_str());

        dvk::clientdata::ClientDataSet stored("stored");
        // The database may hold documents from earlier tests, so the newest comes first and row 0
        // is the one just sent.
        query("SELECT F.FTRDATE FROM FINTRADE F ORDER BY F.ID DESC", stored);
        QVERIFY(stored.recordCount() >= 1);
        const dvk::text::DateTime date = stored.field(0).asDateTime();
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
        date.toParts(year, month, day);
        date.toTime(hour, minute, second, msec);
        // 2:30 in the afternoon must come back as hour 14; a designator lost on the way would
        // leave 2. Comparing lists checks the five parts at once.
        QCOMPARE(QList<int>({year, month, day, hour, minute}), QList<int>({2026, 12, 15, 14, 30}));
    }

    void sendingBeforeLoginShowsTheLibrarysAnswer()
    {
        form_->BitBtn1->click();
        QVERIFY(desktop_.errors.empty());  // an error text is shown, not raised
        QCOMPARE(form_->PageControl1->currentIndex(), 1);
        // Only the presence of an answer is checked, as its wording belongs to the library.
        QVERIFY(!form_->Memo2->text().empty());
    }
};

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"
