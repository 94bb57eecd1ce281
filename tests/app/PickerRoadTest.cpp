// The picker as the user meets it in the real window, over the embedded engine on a fresh
// database: cancelling, a second item pick before sending, a pick before logging in.
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "WindowHarness.h"
#include "app/AnsiText.h"
#include "app/FMain.h"
#include "app/FSel.h"
#include "app/Lookups.h"
#include "app/models/DataSetModel.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupComboBox.h"
#include "channel/DvkLibrary.h"
#include "channel/Replies.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/packet/DataPacket.h"

using dvk::app::testing::RecordingDesktop;

namespace {

// Lets `user` act on the next modal picker; counts the pickers that came up.
void answerNextPicker(int& shown, std::function<void(TSelFRM&)> user)
{
    QTimer::singleShot(0, [&shown, user] {
        auto* picker = qobject_cast<TSelFRM*>(QApplication::activeModalWidget());
        if (picker == nullptr) return;
        ++shown;
        user(*picker);
        if (picker->isVisible()) picker->reject();  // never hang on an answer that left it open
    });
}

void doubleClickRow(TSelFRM& picker, int row)
{
    const QPoint at = picker.DBGrid1->visualRect(picker.DataSource1->index(row, 2)).center();
    QTest::mouseDClick(picker.DBGrid1->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class PickerRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<dvk::channel::ClientLibrary> library_;
    RecordingDesktop desktop_;
    dvk::app::ModalPickerRunner pickers_{desktop_};
    std::unique_ptr<TForm1> form_;
    int shown_ = 0;

    void logIn()
    {
        form_->EdUser->setText(QStringLiteral("demo"));
        form_->EdPass->setText(QStringLiteral("demo"));
        form_->BitBtn3->click();
        QVERIFY(desktop_.errors.empty());
    }
    // Types into a bound box and leaves it, as a user does.
    void typeInto(dvk::app::DBEdit* box, const QString& text)
    {
        QApplication::setActiveWindow(form_.get());
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        form_->BitBtn1->setFocus();
    }
    std::string firstError() const
    {
        return desktop_.errors.empty() ? std::string() : desktop_.errors[0].message.toStdString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        qputenv("DVK_DATABASE", dir_.filePath(QStringLiteral("velquora.db")).toLocal8Bit());
        qunsetenv("DVK_SERVER");
        qunsetenv("VLQ_DEMO_PASSWORD");
        library_ = dvk::channel::makeDvkLibrary();
    }

    void init()
    {
        desktop_ = RecordingDesktop();
        shown_ = 0;
        form_ = std::make_unique<TForm1>(dvk::app::Environment{*library_, desktop_, pickers_,
                                                               dvk::text::FormatSettings::invariant(),
                                                               dvk::text::systemToday, dir_.path()});
        form_->show();
        QApplication::setActiveWindow(form_.get());
    }
    void cleanup() { form_.reset(); }

    void cancelKeepsTheChosenCustomer()
    {
        logIn();
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 1); });
        form_->SpeedButton1->click();
        QVERIFY2(desktop_.errors.empty(), firstError().c_str());
        const auto id = form_->FTCUSID->asInteger();
        const QString code = form_->DBEdit2->text();
        const QString name = form_->DBEdit3->text();
        QVERIFY(id != 0 && !code.isEmpty() && !name.isEmpty());

        answerNextPicker(shown_, [](TSelFRM& p) {
            p.ClientDataSet1.moveTo(0);
            QTest::mouseClick(p.BitBtn2, Qt::LeftButton);
        });
        form_->SpeedButton1->click();
        QCOMPARE(shown_, 2);
        QVERIFY(desktop_.errors.empty());
        QCOMPARE(form_->FTCUSID->asInteger(), id);
        QCOMPARE(form_->DBEdit2->text(), code);
        QCOMPARE(form_->DBEdit3->text(), name);
    }

    void secondItemPickKeepsTypedQuantityAndPrice()
    {
        logIn();
        form_->DBLookupComboBox1->setCurrentIndex(0);
        emit form_->DBLookupComboBox1->activated(0);
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 0); });
        form_->SpeedButton1->click();
        answerNextPicker(shown_, [](TSelFRM& p) { doubleClickRow(p, 0); });
        form_->SpeedButton2->click();
        QVERIFY2(desktop_.errors.empty(), firstError().c_str());
        const auto firstItem = form_->FLITEID->asInteger();

        typeInto(form_->DBEdit6, QStringLiteral("3"));
        typeInto(form_->DBEdit7, QStringLiteral("9.5"));
        QCOMPARE(form_->FLPRIMARYQTY->asFloat(), 3.0);

        int64_t secondItem = 0;
        answerNextPicker(shown_, [&](TSelFRM& p) {
            p.ClientDataSet1.moveTo(1);
            secondItem = p.ClientDataSet1.field(0).asInteger();
            QTest::mouseClick(p.BitBtn1, Qt::LeftButton);
        });
        form_->SpeedButton2->click();
        QVERIFY2(desktop_.errors.empty(), firstError().c_str());
        QVERIFY(secondItem != firstItem);
        QCOMPARE(form_->FLITEID->asInteger(), secondItem);
        QCOMPARE(form_->FL.recordCount(), 1);
        QCOMPARE(form_->FLPRIMARYQTY->asFloat(), 3.0);
        QCOMPARE(form_->FLPRICE->asFloat(), 9.5);
        QCOMPARE(form_->DBEdit4->text(), dvk::app::fromAnsi(form_->FLITECODE->asString()));

        form_->BitBtn1->click();
        QVERIFY2(desktop_.errors.empty(), firstError().c_str());
        dvk::clientdata::ClientDataSet stored("stored");
        dvk::clientdata::packet::loadFromPacket(
            stored,
            dvk::channel::replyToText(library_->getQueryData(
                form_->connection(),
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
        form_->SpeedButton2->click();
        QApplication::processEvents();
        QCOMPARE(shown_, 0);
        QCOMPARE(desktop_.errors.size(), size_t{1});
        QVERIFY(!desktop_.errors[0].message.isEmpty());
        QCOMPARE(form_->FL.recordCount(), 0);
    }
};

QTEST_MAIN(PickerRoadTest)
#include "PickerRoadTest.moc"
