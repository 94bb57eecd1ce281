// The picker as the user meets it in the real window, over the embedded engine on a fresh
// database: cancelling, a second item pick before sending, a pick before logging in.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/AnsiText.h"
#include "app/FMain.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupComboBox.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"
#include "support/EmbeddedWindow.h"

namespace {

// Lets `user` act on the next modal picker; counts the pickers that came up.
void answerNextPicker(int& shown, std::function<void(TSelFRM&)> user)
{
    // A zero timer fires only when an event loop runs, here the one the modal picker starts inside
    // the button's click. So call this before the click: afterwards, click() would already be
    // waiting on a picker that nobody answers. The counter is held by reference and must outlive
    // the timer.
    QTimer::singleShot(0, [&shown, user] {
        auto* picker = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        // With no picker open the counter stays as it was and the user's action is skipped, which
        // is how a test can tell that none came up.
        if (picker == nullptr) return;
        ++shown;
        user(*picker);
        if (picker->isVisible()) picker->reject();  // never hang on an answer that left it open
    });
}

// visualRect answers in viewport coordinates, so the double click goes to the grid's viewport and
// not to the grid itself. The row must be scrolled into view for its centre to be hit.
void doubleClickRow(TSelFRM& picker, int row)
{
    const QPoint at = picker.DBGrid1->visualRect(picker.DataSource1->index(row, 2)).center();
    QTest::mouseDClick(picker.DBGrid1->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

// The window's surroundings are started once for the class, while the form is opened before each
// test and destroyed after it. Each test therefore begins logged out and arms answerNextPicker
// before every click that may open a picker.
class PickerRoadTest : public QObject {
    Q_OBJECT

    dvk::app::testing::EmbeddedWindow window_;
    // A member and not a local of the test, so a timer that fires late still has a counter to
    // write to.
    int shown_ = 0;

    // A failing QVERIFY returns from this helper only; the failure is recorded and the calling
    // test runs on.
    void logIn()
    {
        dvk::app::testing::logIn(*window_.form);
        QVERIFY(window_.desktop.errors.empty());
    }
    // Types into a bound box and leaves it, as a user does.
    void typeInto(dvk::app::DBEdit* box, const QString& text)
    {
        // Keyboard focus needs an active window. selectAll makes the keys replace the old text,
        // and moving the focus to BitBtn1 is what makes the box lose it, as when a user tabs on;
        // the tests read the bound field only after that.
        QApplication::setActiveWindow(window_.form.get());
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        window_.form->BitBtn1->setFocus();
    }
    // The list is tested first because QVERIFY2's message may be built even when its check holds,
    // and then there is no first error to read.
    std::string firstError() const
    {
        return window_.desktop.errors.empty() ? std::string()
                                              : window_.desktop.errors[0].message.toStdString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(window_.dir.isValid());
        window_.start();
    }

    void init()
    {
        shown_ = 0;
        window_.open();
    }
    void cleanup() { window_.form.reset(); }

    // Picks row 1, then opens the picker again, moves to row 0 and leaves by BitBtn2. Moving the
    // row first matters: if the picker's current row leaked into the form on cancel, the id, code
    // and name would differ from those saved.
    void cancelKeepsTheChosenCustomer()
    {
        logIn();
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 1); });
        window_.form->SpeedButton1->click();
        QVERIFY2(window_.desktop.errors.empty(), firstError().c_str());
        const auto id = window_.form->FTCUSID->asInteger();
        const QString code = window_.form->DBEdit2->text();
        const QString name = window_.form->DBEdit3->text();
        QVERIFY(id != 0 && !code.isEmpty() && !name.isEmpty());

        answerNextPicker(shown_, [](TSelFRM& p) {
            p.ClientDataSet1.moveTo(0);
            QTest::mouseClick(p.BitBtn2, Qt::LeftButton);
        });
        window_.form->SpeedButton1->click();
        // Shows that the second picker really came up; without it, unchanged fields would prove
        // nothing.
        QCOMPARE(shown_, 2);
        QVERIFY(window_.desktop.errors.empty());
        QCOMPARE(window_.form->FTCUSID->asInteger(), id);
        QCOMPARE(window_.form->DBEdit2->text(), code);
        QCOMPARE(window_.form->DBEdit3->text(), name);
    }

    // Follows one line from the first pick, through typed values and a second pick, to the
    // database. The customer and series are filled in first because the document is sent at the
    // end.
    void secondItemPickKeepsTypedQuantityAndPrice()
    {
        logIn();
        window_.form->DBLookupComboBox1->setCurrentIndex(0);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex,
        // so the test emits it itself.
        emit window_.form->DBLookupComboBox1->activated(0);
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 0); });
        window_.form->SpeedButton1->click();
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 0); });
        window_.form->SpeedButton2->click();
        QVERIFY2(window_.desktop.errors.empty(), firstError().c_str());
        const auto firstItem = window_.form->FLITEID->asInteger();

        typeInto(window_.form->DBEdit6, QStringLiteral("3"));
        typeInto(window_.form->DBEdit7, QStringLiteral("9.5"));
        QCOMPARE(window_.form->FLPRIMARYQTY->asFloat(), 3.0);

        // Filled in by the callback while the click below is still inside the picker, so it is set
        // by the time click() returns.
        int64_t secondItem = 0;
        answerNextPicker(shown_, [&](TSelFRM& p) {
            p.ClientDataSet1.moveTo(1);
            secondItem = p.ClientDataSet1.field(0).asInteger();
            QTest::mouseClick(p.BitBtn1, Qt::LeftButton);
        });
        window_.form->SpeedButton2->click();
        QVERIFY2(window_.desktop.errors.empty(), firstError().c_str());
        QVERIFY(secondItem != firstItem);
        QCOMPARE(window_.form->FLITEID->asInteger(), secondItem);
        // One record means the second pick changed the item of the existing line and did not add
        // another.
        QCOMPARE(window_.form->FL.recordCount(), 1);
        QCOMPARE(window_.form->FLPRIMARYQTY->asFloat(), 3.0);
        QCOMPARE(window_.form->FLPRICE->asFloat(), 9.5);
        QCOMPARE(window_.form->DBEdit4->text(), dvk::app::fromAnsi(window_.form->FLITECODE->asString()));

        window_.form->BitBtn1->click();
        QVERIFY2(window_.desktop.errors.empty(), firstError().c_str());
        // Reads the stored rows back by SQL into a data set of its own, so the check does not lean
        // on what the form still holds. The query has no filter beyond the join, so one row also
        // requires that no other test leaves a document with lines in the same database.
        dvk::clientdata::ClientDataSet stored("stored");
        dvk::clientdata::packet::loadFromPacket(
            stored,
            dvk::channel::replyToText(window_.library->getQueryData(
                window_.form->connection(),
                "SELECT L.ITEID, L.PRIMARYQTY, L.PRICE FROM FINTRADE F, STORETRADELINES L WHERE L.FTRID=F.ID",
                "demo", "demo")));
        QCOMPARE(stored.recordCount(), 1);
        QCOMPARE(stored.field(0).asInteger(), secondItem);
        QCOMPARE(stored.field(1).asFloat(), 3.0);
        QCOMPARE(stored.field(2).asFloat(), 9.5);
    }

    void pickBeforeLoginShowsTheErrorAndNoPicker()
    {
        answerNextPicker(shown_, [](TSelFRM& p) { QTest::mouseClick(p.BitBtn1, Qt::LeftButton); });
        window_.form->SpeedButton2->click();
        // Lets the armed timer fire now if no event loop has run yet; otherwise the count could be
        // 0 merely because nobody had looked.
        QApplication::processEvents();
        QCOMPARE(shown_, 0);
        QCOMPARE(window_.desktop.errors.size(), size_t{1});
        QVERIFY(!window_.desktop.errors[0].message.isEmpty());
        QCOMPARE(window_.form->FL.recordCount(), 0);
    }
};

QTEST_MAIN(PickerRoadTest)
#include "PickerRoadTest.moc"
