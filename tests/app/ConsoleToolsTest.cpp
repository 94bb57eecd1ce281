// The XML tab's tools beyond the layout's: find, the pretty view, the history and status line,
// keyboard send, undo of the program's replacements, saving and opening a request.
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include "app/AnsiText.h"
#include "app/SendHistory.h"
#include "app/widgets/FindBar.h"
#include "app/widgets/Memo.h"
#include "support/WindowHarness.h"

using dvk::app::FindBar;
using dvk::app::testing::serverReply;
using dvk::app::testing::WindowHarness;

namespace {

// Every match findNext selects, in order, until it comes round to the first again.
std::vector<int> matchesFound(FindBar& bar, dvk::app::Memo& editor)
{
    // The search wraps round, so coming back to the first start ends the loop. With one match, the
    // first call stores it, the second finds it again and the result has size 1. The limit stops a
    // search that never returns to its first match: it gives eleven entries, more than any row
    // expects.
    std::vector<int> starts;
    while (bar.findNext()) {
        const int at = editor.textCursor().selectionStart();
        if (!starts.empty() && at == starts.front()) break;
        starts.push_back(at);
        if (starts.size() > 10) break;
    }
    return starts;
}

// A window that is shown and active, already on the XML tab. Shortcuts and focus need an active
// window, and a send made from this tab takes the editor's text as the request.
struct XmlTab {
    WindowHarness h;
    XmlTab()
    {
        h.showActive();
        h.form->PageControl1->setCurrentIndex(1);
    }
};

}  // namespace

// The tests drive the two editors (Memo1 for the request, Memo2 for the reply) through their
// buttons, actions and shortcuts. One rule runs through most of them: what is on screen may be
// searched, indented or brought back from the history, but text() keeps the exact bytes, and
// saving, sending and converting work on those bytes. The harness's library and desktop stand in
// for the server and the dialogs.
class ConsoleToolsTest : public QObject {
    Q_OBJECT

private slots:
    // The matches column is the number of distinct positions found in one round. The texts mix
    // wanted and unwanted occurrences, so an option that is ignored changes the count: without
    // whole word, "needles needle pineneedle" would give three.
    void findSelectsEveryMatchAndNeverChangesTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("matches");
        const QString far = QString(QStringLiteral("filler line\n")).repeated(300);
        QTest::newRow("a word far off screen")
            << far + QStringLiteral("needle") << "needle" << false << false << 1;
        QTest::newRow("any case") << "Needle needle NEEDLE"
                                  << "needle" << false << false << 3;
        QTest::newRow("match case") << "Needle needle NEEDLE"
                                    << "needle" << true << false << 1;
        QTest::newRow("whole word") << "needles needle pineneedle"
                                    << "needle" << false << true << 1;
        // The capital word ends in Σ and the text in the final form ς, so a match depends on case
        // folding that treats the two as one letter, and on folding the accented vowel.
        QTest::newRow("Greek, any case") << "Πελάτης πελάτης"
                                         << "ΠΕΛΆΤΗΣ" << false << false << 2;
        QTest::newRow("not found") << "haystack"
                                   << "needle" << false << false << 0;
        // A long line is held in several blocks: a match across two of them is still one.
        const QString longLine = QString(QLatin1Char('x')).repeated(dvk::app::Memo::kDisplayLine - 3) +
                                 QStringLiteral("needle") + QString(QLatin1Char('x')).repeated(100);
        // The padding stops three characters short of kDisplayLine, so "nee" ends one block and
        // "dle" starts the next. A search made block by block would miss it.
        QTest::newRow("across a long line's blocks") << longLine << "needle" << false << false << 1;
    }
    void findSelectsEveryMatchAndNeverChangesTheText()
    {
        QFETCH(QString, text);
        QFETCH(QString, wanted);
        QFETCH(bool, matchCase);
        QFETCH(bool, wholeWord);
        QFETCH(int, matches);
        XmlTab tab;
        auto* memo = tab.h.form->Memo2;
        memo->setText(dvk::app::toAnsi(text));
        const std::string before = memo->text();
        memo->setFocus();
        // Ctrl+F goes to the editor that has the focus, and the bar that opens is the one
        // belonging to that editor.
        QTest::keyClick(memo, Qt::Key_F, Qt::ControlModifier);
        FindBar& bar = *tab.h.form->FindBar2;
        QVERIFY(bar.isVisible());
        bar.text()->setText(wanted);  // keyClicks cannot type Greek
        bar.matchCase()->setChecked(matchCase);
        bar.wholeWord()->setChecked(wholeWord);
        // Leaves the last match selected, because the loop ends on coming round to the first one.
        // The checks below read that selection.
        const std::vector<int> found = matchesFound(bar, *memo);
        QCOMPARE(static_cast<int>(found.size()), matches);
        if (matches > 0) {
            const QTextCursor selected = memo->textCursor();
            // textBetween is used because a selection across two blocks would hold Qt's paragraph
            // separator between its halves and would not equal the wanted word.
            const QString match = memo->textBetween(selected.selectionStart(), selected.selectionEnd());
            QVERIFY2(match.compare(wanted, Qt::CaseInsensitive) == 0, qPrintable(match));
            QVERIFY(bar.status()->text().isEmpty());
        } else {
            QCOMPARE(bar.status()->text(), QStringLiteral("not found"));
        }
        // Neither the search nor its selection may touch the content, and this is compared as
        // bytes.
        QCOMPARE(memo->text(), before);
        QTest::keyClick(bar.text(), Qt::Key_Escape);
        QVERIFY(!bar.isVisible());
    }

    // The view changes what is painted and makes the editor read-only, while text() goes on
    // returning the reply. Hence the button pressed inside the view writes the original bytes, and
    // leaving the view restores them with nothing lost. The temporary folder receives the file
    // that the button writes.
    void prettyViewShowsIndentedXmlAndLeavesTheBytes()
    {
        QTemporaryDir folder;
        WindowHarness h(dvk::text::FormatSettings::invariant(), folder.path());
        h.showActive();
        h.form->PageControl1->setCurrentIndex(1);
        const std::string reply = "<?xml version=\"1.0\"?><R><A N=\"\xCE\xB1\"/><B>t</B></R>";
        h.form->Memo2->setText(reply);
        h.form->PrettyView1->trigger();
        QVERIFY(h.form->Memo2->inView());
        QVERIFY(h.form->Memo2->isReadOnly());
        QVERIFY(h.form->Memo2->toPlainText().contains(QStringLiteral("\n  <A ")));
        QCOMPARE(h.form->Memo2->text(), reply);
        h.form->Button1->click();  // "XML" writes the reply's own bytes
        // at(0) throws if the button opened nothing, so the test stops there instead of reading
        // past the end.
        QFile written(h.desktop.opened.at(0));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().toStdString(), reply);
        h.form->PrettyView1->trigger();
        QVERIFY(!h.form->Memo2->inView());
        QVERIFY(!h.form->Memo2->isReadOnly());
        QCOMPARE(h.form->Memo2->text(), reply);
        // "UTF-8" in the view converts the reply itself and shows it again.
        h.form->PrettyView1->trigger();
        h.form->UTF81->trigger();
        QVERIFY(!h.form->Memo2->inView());
        // The expected value encodes the original reply, not the indented text. Had the conversion
        // used what the view displayed, the added line breaks and blanks would have become part of
        // the reply.
        QCOMPARE(h.form->Memo2->text(), dvk::text::consoleAnsiToUtf8(reply));
    }

    // The mismatched closing tag stands on the second line, so the message must count CR LF as one
    // break. The column is left open, and only the start of the text is compared. A failed attempt
    // must not switch to the view or alter the reply.
    void malformedXmlIsNeverMendedAndSaysWhere()
    {
        XmlTab tab;
        const std::string reply = "<R>\r\n<A></B></R>";
        tab.h.form->Memo2->setText(reply);
        tab.h.form->PrettyView1->trigger();
        QVERIFY(!tab.h.form->Memo2->inView());
        QCOMPARE(tab.h.form->Memo2->text(), reply);
        QVERIFY2(tab.h.form->ReplyStatus->text().startsWith(
                     QStringLiteral("not well-formed XML: line 2, column ")),
                 qPrintable(tab.h.form->ReplyStatus->text()));
    }

    void historyBringsBackARequestAndItsReplyAndTheStatusLineTellsTheOutcome()
    {
        XmlTab tab;
        auto& h = tab.h;
        h.form->EdPass->setText(QStringLiteral("s3cret"));
        h.form->Button3->click();  // Test2: the general parameters, password masked
        const std::string first = h.form->Memo1->text();
        // "<OK>" and "</OK>" add 9 bytes to the 1200, which gives the 1,209 in the status line
        // with its thousands separator. The time differs from run to run, so the pattern accepts
        // any number of milliseconds.
        h.library.executeReplies.push_back(
            serverReply(std::string("<OK>") + std::string(1200, 'a') + "</OK>"));
        h.form->BitBtn1->click();
        const QRegularExpression ok(QStringLiteral("^200 · \\d+ ms · 1,209 bytes · ok$"));
        QVERIFY2(ok.match(h.form->ReplyStatus->text()).hasMatch(), qPrintable(h.form->ReplyStatus->text()));

        h.form->Memo1->setText("<SECOND/>");
        // With an error code set, the status line begins with that code instead of 200 and ends
        // with the reply's text, whose length is 27 bytes.
        h.library.errorCode = "bad_credentials";
        h.library.executeReplies.push_back(serverReply("Wrong user name or password"));
        h.form->BitBtn1->click();
        const QRegularExpression refused(
            QStringLiteral("^bad_credentials · \\d+ ms · 27 bytes · Wrong user name or password$"));
        QVERIFY2(refused.match(h.form->ReplyStatus->text()).hasMatch(),
                 qPrintable(h.form->ReplyStatus->text()));

        h.form->PopupMenu1->popup(QPoint());  // its history is made as it opens
        // The list is copied while the menu is open. The second entry is therefore the first send,
        // and triggering it must bring back the request, the reply and the status line together.
        const QList<QAction*> items = h.form->HistoryMenu->actions();
        h.form->PopupMenu1->hide();
        QCOMPARE(items.size(), 2);
        QVERIFY(items[0]->text().contains(QStringLiteral("bad_credentials")));  // newest first
        items[1]->trigger();
        QCOMPARE(h.form->Memo1->text(), first);
        // The history hands back the masked request, so the password does not reappear through it.
        QVERIFY(h.form->Memo1->toPlainText().indexOf(QStringLiteral("s3cret")) < 0);
        QCOMPARE(h.form->Memo2->text().substr(0, 4), std::string("<OK>"));
        QVERIFY(ok.match(h.form->ReplyStatus->text()).hasMatch());
    }

    // Five records with a limit of three leave 4, 3 and 2, newest first. A limit of zero keeps
    // nothing, not even the newest.
    void historyKeepsTheNewestUpToItsLimit()
    {
        dvk::app::SendHistory history(3);
        for (int i = 0; i < 5; ++i) {
            dvk::app::SendRecord record;
            record.request = std::to_string(i);
            history.add(record);
        }
        QCOMPARE(history.newestFirst().size(), size_t{3});
        QCOMPARE(history.newestFirst().front().request, std::string("4"));
        QCOMPARE(history.newestFirst().back().request, std::string("2"));
        dvk::app::SendHistory none(0);
        none.add({});
        QVERIFY(none.newestFirst().empty());
        // Large replies go early, but the newest always stays.
        dvk::app::SendHistory bounded(50, 100);
        for (int i = 0; i < 4; ++i) {
            dvk::app::SendRecord record;
            record.reply = std::string(40, static_cast<char>('a' + i));
            bounded.add(record);
        }
        QCOMPARE(bounded.newestFirst().size(), size_t{2});
        QCOMPARE(bounded.newestFirst().front().reply.front(), 'd');
        dvk::app::SendRecord huge;
        huge.reply = std::string(1000, 'z');
        bounded.add(huge);
        QCOMPARE(bounded.newestFirst().size(), size_t{1});
    }

    // The button's replacement has to go through the editor's undo stack, or Ctrl+Z could not
    // bring back the typed request. Ctrl+Enter must be taken as a command before the editor sees
    // it as Return; the last check would show a stray CR LF otherwise.
    void ctrlEnterSendsAndCtrlZTakesBackTheSampleCommand()
    {
        XmlTab tab;
        auto* memo = tab.h.form->Memo1;
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("<TYPED/>"));
        tab.h.form->Button2->click();  // Test1 replaces the typed request
        QVERIFY(memo->text() != "<TYPED/>");
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(memo->text(), std::string("<TYPED/>"));
        QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(tab.h.library.documents.size(), size_t{1});
        QCOMPARE(tab.h.library.documents[0], std::string("<TYPED/>"));
        QCOMPARE(memo->text(), std::string("<TYPED/>"));  // no line break typed
    }

    // The two high bytes and the CR LF breaks would change if the file were written as UTF-8 or in
    // text mode. chosenFile is the desktop's answer to both the save and the open dialog, so the
    // same name serves the way out and back.
    void requestIsSavedAndOpenedAsItsBytes()
    {
        XmlTab tab;
        QTemporaryDir folder;
        auto& h = tab.h;
        const std::string request = "<A N=\"\xC1\xE2\">\r\n  x\r\n</A>";
        h.form->Memo1->setText(request);
        h.desktop.chosenFile = folder.filePath(QStringLiteral("request.xml"));
        h.form->SaveRequest1->trigger();
        QFile saved(h.desktop.chosenFile);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll().toStdString(), request);
        h.form->Memo1->setText("<OTHER/>");
        h.form->OpenRequest1->trigger();
        QCOMPARE(h.form->Memo1->text(), request);
        // Opening must fail before the editor is touched: one error is reported and the earlier
        // request is still there.
        h.desktop.chosenFile = folder.filePath(QStringLiteral("missing.xml"));
        h.form->OpenRequest1->trigger();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QVERIFY(h.desktop.errors[0].message.startsWith(QStringLiteral("Cannot open file ")));
        QCOMPARE(h.form->Memo1->text(), request);
        h.desktop.chosenFile.clear();  // the user cancels: nothing happens
        h.form->OpenRequest1->trigger();
        QCOMPARE(h.form->Memo1->text(), request);
    }

    void popupMenuKeepsAnsiAndUtf8FirstThenASeparator()
    {
        XmlTab tab;
        const QList<QAction*> items = tab.h.form->PopupMenu1->actions();
        // Guards the indexing below and also shows that more entries follow the separator.
        QVERIFY(items.size() > 3);
        QCOMPARE(items[0], tab.h.form->Ansi1);
        QCOMPARE(items[1], tab.h.form->UTF81);
        QVERIFY(items[2]->isSeparator());
    }
};

QTEST_MAIN(ConsoleToolsTest)
#include "ConsoleToolsTest.moc"
