// A call that takes its time: the window waits for it without taking the user's input, offers
// "waiting for the server…" with Cancel after a second, and a cancelled call changes nothing in
// the window, as a call that failed with "cancelled".
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <future>
#include <memory>

#include "app/widgets/Memo.h"
#include "support/WindowHarness.h"

using dvk::app::testing::WindowHarness;

namespace {

QDialog* waitBox()
{
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    return box != nullptr && box->objectName() == QLatin1String("WaitBox") ? box : nullptr;
}

// A click as the window system delivers it, to the window under the mouse.
void click(QWidget* at)
{
    const QPoint where = at->mapTo(at->window(), at->rect().center());
    QTest::mouseClick(at->window()->windowHandle(), Qt::LeftButton, {}, where);
}

// Once the wait box is up: clicks "Εξοδος" (which must come to nothing), then does `then`.
void whenTheWaitBoxShows(TForm1& form, const std::function<void(QDialog&)>& then)
{
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &form, then] {
        QDialog* box = waitBox();
        if (box == nullptr) return;
        poll->stop();
        poll->deleteLater();
        click(form.BitBtn2);
        then(*box);
    });
    poll->start();
}

}  // namespace

class WaitTest : public QObject {
    Q_OBJECT

    // The window on its XML tab with a request and an earlier reply; the next send blocks until
    // released.
    struct Slow {
        WindowHarness h;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();

        Slow()
        {
            h.showActive();
            h.form->PageControl1->setCurrentIndex(1);
            h.form->Memo1->setText("<REQUEST/>");
            h.form->Memo2->setText("earlier reply");
            auto until = released;
            h.library.executeReplies.push_back([until] {
                until.wait();
                return dvk::Variant::ansi("<LATE/>");
            });
        }
    };

private slots:
    void cancelAbandonsTheCallAndTheWindowStaysAsItWas()
    {
        Slow slow;
        whenTheWaitBoxShows(*slow.h.form, [](QDialog& box) { QTest::keyClick(&box, Qt::Key_Escape); });
        slow.h.form->BitBtn1->click();
        QCOMPARE(slow.h.desktop.errors.size(), size_t{1});
        QCOMPARE(slow.h.desktop.errors[0].message, QStringLiteral("cancelled."));
        QCOMPARE(slow.h.form->Memo2->text(), std::string("earlier reply"));
        QCOMPARE(slow.h.form->Memo1->text(), std::string("<REQUEST/>"));
        QCOMPARE(slow.h.form->PageControl1->currentIndex(), 1);
        QVERIFY(slow.h.form->isVisible());  // "Εξοδος" clicked during the wait did nothing
        QVERIFY(QApplication::overrideCursor() == nullptr);
        slow.release.set_value();  // the abandoned call ends; its reply goes nowhere
        QTest::qWait(50);
        QCOMPARE(slow.h.form->Memo2->text(), std::string("earlier reply"));
    }

    void aSlowReplyIsShownAndInputMadeMeanwhileIsDropped()
    {
        Slow slow;
        whenTheWaitBoxShows(*slow.h.form, [&slow](QDialog&) { slow.release.set_value(); });
        slow.h.form->BitBtn1->click();
        QVERIFY(slow.h.desktop.errors.empty());
        QCOMPARE(slow.h.form->Memo2->text(), std::string("<LATE/>"));
        QVERIFY(waitBox() == nullptr);
        QTest::qWait(50);
        QVERIFY(slow.h.form->isVisible());
    }
};

QTEST_MAIN(WaitTest)
#include "WaitTest.moc"
