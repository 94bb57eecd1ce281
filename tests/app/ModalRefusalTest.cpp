// A refused value shown in a real modal error box, clicked as a user clicks: the press that left
// the box before the box came up, its release while the box blocks the window. The next click
// is the user's own: on the box's OK it closes the box; after Enter, on another box it lands.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <memory>

#include "app/Desktop.h"
#include "app/widgets/DBEdit.h"
#include "support/WindowHarness.h"

using dvk::app::testing::FakeLibrary;
using dvk::app::testing::ScriptedPicker;

namespace {

// Error boxes are the program's own modal boxes; the rest is recorded.
class ModalDesktop final : public dvk::app::Desktop {
public:
    int errorBoxes = 0;
    void errorBox(QWidget* owner, const QString& caption, const QString& message) override
    {
        ++errorBoxes;
        dvk::app::SystemDesktop().errorBox(owner, caption, message);
    }
    void messageBox(const QString&, const QString&) override {}
    bool askOkCancel(QWidget*, const QString&) override { return true; }
    void beep() override {}
    void openFile(const QString&) override {}
};

// A click as the window system delivers it: to the window under the mouse, so a window that a
// modal box blocks never gets it.
void press(QWidget* at)
{
    QTest::mousePress(at->window()->windowHandle(), Qt::LeftButton, {},
                      at->mapTo(at->window(), at->rect().center()));
}
void release(QWidget* at)
{
    QTest::mouseRelease(at->window()->windowHandle(), Qt::LeftButton, {},
                        at->mapTo(at->window(), at->rect().center()));
}
void click(QWidget* at)
{
    press(at);
    release(at);
}

// Runs act once the error box is up, inside its modal loop; a box still open after it is closed
// (so a test never hangs) and counted.
void whenTheBoxShows(const std::function<void(QMessageBox&)>& act, int& leftOpen)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act, &leftOpen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        poll->stop();  // a modal loop runs no deferred deletes: stop first
        poll->deleteLater();
        QPointer<QMessageBox> shown(box);
        act(*box);
        QTimer::singleShot(50, [shown, &leftOpen] {
            if (shown && shown->isVisible()) {
                ++leftOpen;
                shown->done(QMessageBox::Ok);
            }
        });
    });
    poll->start();
}

}  // namespace

class ModalRefusalTest : public QObject {
    Q_OBJECT

    struct Window {
        FakeLibrary library;
        ModalDesktop desktop;
        ScriptedPicker pickers;
        std::unique_ptr<TForm1> form;
    };

    // Logged in, and a date the field refuses typed; the mouse is then pressed on the quantity
    // box (the box comes up during the press).
    static std::unique_ptr<Window> refusedDateTyped()
    {
        auto w = std::make_unique<Window>();
        w->form = dvk::app::testing::makeWindow(w->library, w->desktop, w->pickers, QString(),
                                                dvk::text::FormatSettings::invariant(),
                                                dvk::app::testing::fixedToday);
        w->library.executeReplies.push_back(dvk::app::testing::serverReply(dvk::app::testing::kLoginReply));
        w->library.queryReplies.push_back(dvk::app::testing::serverReply(dvk::app::testing::seriesPacket()));
        dvk::app::testing::logIn(*w->form);
        w->form->show();
        QApplication::setActiveWindow(w->form.get());
        w->form->DBEdit1->setFocus();
        w->form->DBEdit1->selectAll();
        QTest::keyClicks(w->form->DBEdit1, QStringLiteral("99/99/9999"));
        return w;
    }

private slots:
    void okClosesTheBoxAtTheFirstClick()
    {
        int leftOpen = 0;
        auto w = refusedDateTyped();
        whenTheBoxShows(
            [&](QMessageBox& box) {
                release(w->form->DBEdit6);  // the rest of the click that left the date box
                click(box.button(QMessageBox::Ok));
            },
            leftOpen);
        press(w->form->DBEdit6);
        QTRY_COMPARE(w->desktop.errorBoxes, 1);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(leftOpen, 0);
        QCOMPARE(w->form->focusWidget(), w->form->DBEdit1);  // the refused text stays for mending
    }

    void afterEnterTheNextClickLandsWhereItIsMade()
    {
        int leftOpen = 0;
        auto w = refusedDateTyped();
        whenTheBoxShows(
            [&](QMessageBox& box) {
                release(w->form->DBEdit6);
                QTest::keyClick(&box, Qt::Key_Return);
            },
            leftOpen);
        press(w->form->DBEdit6);
        QTRY_COMPARE(w->desktop.errorBoxes, 1);
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(leftOpen, 0);
        QApplication::setActiveWindow(w->form.get());  // as the window manager does once the box is gone
        QTRY_VERIFY(w->form->DBEdit1->hasFocus());
        QTest::keyClick(w->form->DBEdit1, Qt::Key_Escape);  // the field's own date again
        click(w->form->DBEdit6);
        QVERIFY(w->form->DBEdit6->hasFocus());
        QTest::keyClicks(w->form->DBEdit6, QStringLiteral("3"));
        QCOMPARE(w->form->DBEdit6->text(), QStringLiteral("3"));
        QCOMPARE(w->desktop.errorBoxes, 1);
    }
};

QTEST_MAIN(ModalRefusalTest)
#include "ModalRefusalTest.moc"
