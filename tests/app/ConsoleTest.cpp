// Sending a document and the XML tab's tools, through the real window.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/AnsiText.h"
#include "app/PasswordMask.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/Memo.h"
#include "channel/Commands.h"
#include "clientdata/ClientDataSet.h"
#include "support/WindowHarness.h"
#include "text/Utf.h"

using dvk::app::kPasswordMask;
using dvk::app::Memo;
using dvk::app::toAnsi;
using dvk::app::testing::nullReply;
using dvk::app::testing::serverReply;
using dvk::app::testing::WindowHarness;

namespace {

// Turns a UTF-8 literal of this source into the code page bytes that the editors hold, so Greek
// can be compared with what Memo::text() returns. "Ά", for example, is the single byte \xA2 there,
// as the rows of replyTextRules show.
std::string ansi(const char* utf8)
{
    return dvk::text::utf8ToAnsi(utf8);
}

// Fills only the credentials and leaves every other field at its default, so a test sets just the
// values it expects the window to have added. The password goes in plain; tests that compare with
// the editor mask the built command afterwards where there is a password to hide.
dvk::channel::InsertValues emptyDocument(std::string user, std::string password)
{
    dvk::channel::InsertValues v;
    v.user = std::move(user);
    v.password = std::move(password);
    return v;
}

// A file that cannot be opened gives "<missing>" instead of an empty array, because an empty file
// is a valid expected result in the XML button test and must not be mistaken for an absent one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// Each window test builds its own WindowHarness, so no state passes from one to the next. A test
// queues replies in library.executeReplies, works the form's real widgets, then reads what the
// library received (documents, executeHandles) and what the desktop recorded (errors, beeps,
// opened). Expected commands come from the same channel builders that the program can use, so
// these tests check which values reach a command and how it is masked and encoded; a few fixed
// sizes pin the length of the text itself.
class ConsoleTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the bytes put into the editor and the bytes that must come back. Whatever
    // form a break has on the way in, it reads back as CR LF, and no break is added at the end.
    void memoNormalisesLineBreaksAndReadsExactly_data()
    {
        QTest::addColumn<QByteArray>("set");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("bare line feeds") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone carriage returns") << QByteArray("a\rb") << QByteArray("a\r\nb");
        QTest::newRow("CR LF kept, nothing added") << QByteArray("a\r\nb") << QByteArray("a\r\nb");
        // LF followed by CR is not a pair: the LF ends one line and the CR, with no LF after it,
        // ends another, so two CR LF come back.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QByteArray("a\r\n\r\nb");
        QTest::newRow("blank lines and trailing spaces kept")
            << QByteArray("\r\n x \r\n\r\n") << QByteArray("\r\n x \r\n\r\n");
        // Qt's own toPlainText() turns a no-break space into an ordinary one, so text() cannot
        // simply rely on it. Bytes with no character in the code page must come back unchanged
        // too.
        QTest::newRow("no-break space and undefined bytes survive")
            << QByteArray("\xA0\x81\xAA\xFF") << QByteArray("\xA0\x81\xAA\xFF");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void memoNormalisesLineBreaksAndReadsExactly()
    {
        QFETCH(QByteArray, set);
        QFETCH(QByteArray, read);
        Memo memo;
        memo.setText(set.toStdString());
        QCOMPARE(QByteArray::fromStdString(memo.text()), read);
    }

    // Position 5 lies after the "t" of "two": three letters, one position for the break, then one
    // letter. The second setText differs in its bytes but not after normalising, so it must leave
    // the document alone; replacing the content would lose the position.
    void settingTheSameTextKeepsTheCursor()
    {
        Memo memo;
        memo.setText("one\r\ntwo");
        QTextCursor c = memo.textCursor();
        c.setPosition(5);
        memo.setTextCursor(c);
        memo.setText("one\ntwo");  // normalises to what is there already
        QCOMPARE(memo.textCursor().position(), 5);
    }

    // In a Qt text editor Return starts a new block, while Shift+Return puts a line separator
    // inside the current one. Both have to read back as CR LF, or a typed request would carry a
    // character that is no line break in the code page.
    void typedLinesReadWithCrLf()
    {
        Memo memo;
        memo.show();
        memo.setFocus();
        QTest::keyClicks(&memo, QStringLiteral("<A/>"));
        QTest::keyClick(&memo, Qt::Key_Return);
        QTest::keyClicks(&memo, QStringLiteral("<B/>"));
        QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(memo.text(), std::string("<A/>\r\n<B/>\r\n"));
    }

    // The button column holds object names, which the test looks up with findChild. The flag picks
    // the builder that produces the expected text.
    void sampleCommandsMaskThePassword_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("newRecord");
        QTest::newRow("Test1: new record") << "Button2" << true;
        QTest::newRow("Test2: general parameters") << "Button3" << false;
    }
    // The user name is expected in code page bytes because the command is built in that encoding.
    // The quote in the password would be escaped if the real password were written, so the search
    // looks for the part before it, "s3cr", which is the same in either form. Making a sample must
    // neither call the library nor leave the first tab.
    void sampleCommandsMaskThePassword()
    {
        QFETCH(QString, button);
        QFETCH(bool, newRecord);
        WindowHarness h;
        h.form->EdUser->setText(QStringLiteral("Μαρία"));
        h.form->EdPass->setText(QStringLiteral("s3cr\"t"));
        h.form->findChild<QPushButton*>(button)->click();
        const std::string user = toAnsi(QStringLiteral("Μαρία"));
        const std::string expected =
            newRecord ? dvk::channel::buildNewRecCommand(user, std::string(kPasswordMask))
                      : dvk::channel::buildGenParamsCommand(user, std::string(kPasswordMask));
        QCOMPARE(h.form->Memo1->text(), expected);
        QVERIFY(h.form->Memo1->toPlainText().indexOf(QStringLiteral("s3cr")) < 0);
        QCOMPARE(h.library.calls(), 0);
        QCOMPARE(h.form->PageControl1->currentIndex(), 0);
    }

    // The two sizes pin the fixed text of the commands with both values empty. Comparing with the
    // builder alone would not notice a change in the builder, since both sides would change
    // together.
    void emptyBoxesGiveEmptyAttributes()
    {
        WindowHarness h;
        h.form->Button3->click();
        QCOMPARE(h.form->Memo1->text(), dvk::channel::buildGenParamsCommand("", ""));
        QCOMPARE(h.form->Memo1->text().size(), size_t{135});
        h.form->Button2->click();
        QCOMPARE(h.form->Memo1->text().size(), size_t{158});
    }

    // The field values are written straight into the data sets and no post is made before the
    // click, so the send has to take the records in the middle of their edit. The password
    // contains "<" to show that it is escaped in the document.
    void sendingFromTheDataTabSendsTheRecordsAsTheyStand()
    {
        WindowHarness h;
        h.logIn(QStringLiteral("demo"), QStringLiteral("pa<ss"));
        h.form->FTDSRID->setInteger(5);
        h.form->FTCUSID->setInteger(-3);
        h.form->FL.edit();
        h.form->FLITEID->setInteger(7);
        h.form->FLPRIMARYQTY->setFloat(2);
        h.form->FLPRICE->setFloat(12.5);
        // The reply must be queued before the click, because the whole send runs inside click()
        // and the checks follow at once.
        h.library.executeReplies.push_back(serverReply("<REPLY TEXT=\"Καταχωρήθηκε\"/>"));
        h.form->BitBtn1->click();
        QVERIFY(h.desktop.errors.empty());

        dvk::channel::InsertValues v = emptyDocument("demo", "pa<ss");
        v.seriesId = 5;
        // The test never sets a date. It is there after logIn; a send before login carries an
        // empty one, as sendingBeforeLoginUsesHandleZeroAndEmptyValues shows.
        v.documentDate = "14/3/2026";
        v.customerId = -3;
        v.itemId = 7;
        v.quantity = "2";
        v.price = "12.5";
        const std::string built = dvk::channel::buildInsertCommand(v);
        // The editor shows the mask; the library gets the real password, escaped, in UTF-8.
        QCOMPARE(h.form->Memo1->text(), dvk::app::maskPassword(built));
        QCOMPARE(h.library.documents.back(), dvk::text::consoleAnsiToUtf8(built));
        // 41 is the handle in use after logIn, as against 0 before any login.
        QCOMPARE(h.library.executeHandles.back(), 41);
        // The reply is shown in its UTF-8 form on the XML tab.
        QCOMPARE(h.form->PageControl1->currentIndex(), 1);
        QCOMPARE(h.form->Memo2->text(), std::string("<REPLY TEXT=\"Καταχωρήθηκε\"/>"));
    }

    // A comma system: the point is refused with a beep, and the price travels as 12,5.
    void commaSystemSendsThePriceWithAComma()
    {
        dvk::text::FormatSettings comma = dvk::text::FormatSettings::invariant();
        comma.decimalSeparator = ',';
        WindowHarness h(comma);
        h.logIn();
        h.showActive();
        // The box needs the focus for key events to count as the user's typing, which is why the
        // window is shown and activated first.
        h.form->DBEdit7->setFocus();
        QTest::keyClicks(h.form->DBEdit7, QStringLiteral("12.5"));
        QCOMPARE(h.form->DBEdit7->text(), QStringLiteral("125"));
        QCOMPARE(h.desktop.beeps, 1);
        // Selecting everything makes the second attempt replace the "125" left by the first,
        // instead of adding to it.
        h.form->DBEdit7->selectAll();
        QTest::keyClicks(h.form->DBEdit7, QStringLiteral("12,5"));
        // A real mouse click moves the focus from the price box to the button as a user's would.
        // click() would start the send with the focus still in the box.
        QTest::mouseClick(h.form->BitBtn1, Qt::LeftButton);
        QVERIFY(h.desktop.errors.empty());

        dvk::channel::InsertValues v = emptyDocument("demo", "demo");
        v.documentDate = "14/3/2026";
        v.price = "12,5";
        QCOMPARE(h.library.documents.back(),
                 dvk::text::consoleAnsiToUtf8(dvk::channel::buildInsertCommand(v)));
    }

    // The console's tools never switch tabs, whichever tab they are used from.
    void consoleToolsLeaveTheTabAsItIs_data()
    {
        // Five tools from two tabs give ten rows, each named after its tool and tab so that a
        // failure shows the pair.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("tab");
        for (const char* tool : {"Ansi1", "UTF81", "Button1", "Button2", "Button3"}) {
            for (int tab : {0, 1})
                QTest::addRow("%s from tab %d", tool, tab) << QString::fromLatin1(tool) << tab;
        }
    }
    // The names belong to two kinds of object: the conversions are actions and the others push
    // buttons, so the action is looked up first. The harness gets a temporary folder because
    // Button1 writes a file. "<R/>" is plain ASCII, which both conversions accept without
    // complaint.
    void consoleToolsLeaveTheTabAsItIs()
    {
        QFETCH(QString, tool);
        QFETCH(int, tab);
        QTemporaryDir dir;
        WindowHarness h(dvk::text::FormatSettings::invariant(), dir.path());
        h.form->Memo2->setText("<R/>");
        h.form->PageControl1->setCurrentIndex(tab);
        if (auto* action = h.form->findChild<QAction*>(tool))
            action->trigger();
        else
            h.form->findChild<QPushButton*>(tool)->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->PageControl1->currentIndex(), tab);
        QCOMPARE(h.library.calls(), 0);
    }

    // Nothing stops a send before login: it goes out with handle 0 and empty credentials. The size
    // pins the length of the empty insert command, which the comparison with the builder alone
    // would not.
    void sendingBeforeLoginUsesHandleZeroAndEmptyValues()
    {
        WindowHarness h;
        h.form->BitBtn1->click();
        QCOMPARE(h.library.executeHandles, std::vector<int32_t>{0});
        QCOMPARE(h.library.documents.back(), dvk::channel::buildInsertCommand(emptyDocument("", "")));
        QCOMPARE(h.library.documents.back().size(), size_t{451});
    }

    // From the XML tab the editor's text is the request, and only two things happen to it: the
    // mask is replaced by the password, escaped for XML ("p&1" becomes "p&amp;1"), and the code
    // page text becomes UTF-8. A password typed by hand, or text with no XML in it, passes through
    // as written.
    void sendingFromTheXmlTabSendsTheEditorAsWritten_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("sent");
        QTest::newRow("mask gets the password") << "<A PASSWORD=\"********\" />"
                                                << "<A PASSWORD=\"p&amp;1\" />";
        QTest::newRow("password typed by hand") << "<A PASSWORD=\"other\" />"
                                                << "<A PASSWORD=\"other\" />";
        QTest::newRow("greek as two-byte UTF-8") << "<A B=\"Ωμέγα\"/>"
                                                 << "<A B=\"Ωμέγα\"/>";
        QTest::newRow("not XML at all") << "hello"
                                        << "hello";
    }
    // The password is set without a login, so the mask is filled from the box itself. The editor
    // must still show the request as typed after the send; otherwise the real password would
    // appear on screen.
    void sendingFromTheXmlTabSendsTheEditorAsWritten()
    {
        QFETCH(QString, request);
        QFETCH(QString, sent);
        WindowHarness h;
        h.form->EdPass->setText(QStringLiteral("p&1"));
        h.form->PageControl1->setCurrentIndex(1);
        h.form->Memo1->setPlainText(request);
        h.form->BitBtn1->click();
        QCOMPARE(h.form->Memo1->toPlainText(), request);
        QCOMPARE(QString::fromStdString(h.library.documents.back()), sent);  // the bytes are UTF-8
    }

    // The first character decides. A reply that starts with "<" is put in the editor as its UTF-8
    // bytes, so "Ά" takes two, \xCE\x86. Any other reply is shown in the code page, where the same
    // letter is \xA2; one leading blank is enough to change the case.
    void replyTextRules_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QByteArray>("shown");  // code page bytes of the result editor
        QTest::newRow("XML reply shown in its UTF-8 form") << "<R>Ά</R>" << QByteArray("<R>\xCE\x86</R>");
        QTest::newRow("error text shown as it came") << "Λάθος" << QByteArray("\xCB\xDC\xE8\xEF\xF2");
        QTest::newRow("blank before '<' is not converted") << " <R>Ά</R>" << QByteArray(" <R>\xA2</R>");
        QTest::newRow("bare line feeds become CR LF")
            << "<R>\n<S/>\n</R>" << QByteArray("<R>\r\n<S/>\r\n</R>");
    }
    void replyTextRules()
    {
        QFETCH(QString, reply);
        QFETCH(QByteArray, shown);
        WindowHarness h;
        h.form->PageControl1->setCurrentIndex(1);
        h.library.executeReplies.push_back(serverReply(reply.toStdString()));
        h.form->BitBtn1->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(QByteArray::fromStdString(h.form->Memo2->text()), shown);
    }

    // Shows the order of steps in a send: the request is written to the editor first, while the
    // reply box and the tab change only once a reply has been converted. A null reply fails in
    // between, so the old reply and the first tab remain. With an empty password the editor's text
    // equals the plain command, so no mask appears.
    void nullReplyFailsAfterTheRequestWasBuilt()
    {
        WindowHarness h;
        h.form->Memo2->setText("old reply");
        h.library.executeReplies.push_back(nullReply());
        h.form->BitBtn1->click();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message, QStringLiteral("Invalid variant type conversion."));
        QCOMPARE(h.form->Memo1->text(), dvk::channel::buildInsertCommand(emptyDocument("", "")));
        QCOMPARE(h.form->Memo2->text(), std::string("old reply"));
        QCOMPARE(h.form->PageControl1->currentIndex(), 0);
    }

    // An XML reply arrives in the editor as UTF-8 bytes, which read as wrong letters in the code
    // page. The action decodes them, after which the editor holds the Greek in its code page form.
    void ansiAfterASendRestoresTheGreek()
    {
        WindowHarness h;
        h.library.executeReplies.push_back(serverReply("<R N=\"Παπαδόπουλος\"/>"));
        h.form->BitBtn1->click();
        h.form->Ansi1->trigger();
        QCOMPARE(h.form->Memo2->text(), ansi("<R N=\"Παπαδόπουλος\"/>"));
        QCOMPARE(h.desktop.beeps, 0);
    }

    // Text that is not UTF-8 used to empty the editor and lose the reply.
    void ansiOnTextThatIsNotUtf8KeepsItAndBeeps()
    {
        // The word starts with the byte \xC1, which can never occur in valid UTF-8, so decoding is
        // certain to be refused.
        WindowHarness h;
        const std::string greek = ansi("Απάντηση");
        h.form->Memo2->setText(greek);
        h.form->Ansi1->trigger();
        QCOMPARE(h.form->Memo2->text(), greek);
        QCOMPARE(h.desktop.beeps, 1);
    }

    // Each click takes the bytes as code page characters and encodes them again. "Ά" (\xA2)
    // becomes \xCE\x86; those two bytes read as "Ξ" and "†", which encode to \xCE\x9E and
    // \xE2\x80\xA0. Two decodings undo two encodings. ASCII has the same bytes in both forms, so
    // it does not change.
    void eachUtf8ClickEncodesOnceMore()
    {
        WindowHarness h;
        h.form->Memo2->setText(ansi("Ά"));
        h.form->UTF81->trigger();
        QCOMPARE(h.form->Memo2->text(), std::string("\xCE\x86"));
        h.form->UTF81->trigger();
        QCOMPARE(h.form->Memo2->text(), std::string("\xCE\x9E\xE2\x80\xA0"));
        h.form->Ansi1->trigger();
        h.form->Ansi1->trigger();
        QCOMPARE(h.form->Memo2->text(), ansi("Ά"));
        h.form->Memo2->setText("plain <ascii/>");
        h.form->UTF81->trigger();
        h.form->Ansi1->trigger();
        QCOMPARE(h.form->Memo2->text(), std::string("plain <ascii/>"));
    }

    void xmlButtonWritesTheBytesAndOpensTheFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("reply with line breaks") << QByteArray("<R>\r\n\xC3\x8E</R>");
        QTest::newRow("empty editor, empty file") << QByteArray();
    }
    void xmlButtonWritesTheBytesAndOpensTheFile()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        WindowHarness h(dvk::text::FormatSettings::invariant(), dir.path());
        const QString path = dir.filePath(QStringLiteral("tmpxml.xml"));
        QFile stale(path);
        // The file left over is longer than either row's text, so its tail would show in the
        // comparison if the button wrote over it without cutting it to length first.
        QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("a much longer earlier reply") > 0);
        stale.close();
        h.form->Memo2->setText(text.toStdString());
        h.form->Button1->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(fileBytes(path), text);
        QCOMPARE(h.desktop.opened, std::vector<QString>{path});
        QCOMPARE(h.library.calls(), 0);
    }

    // An installed program's folder is not writable: the file goes to the user's cache
    // folder instead. A file that cannot be created is reported with the path tried.
    void xmlButtonChoosesAWritableFolder_data()
    {
        // "gone" is never created, "ro" loses its write permission, and "bin-blocked" has a
        // directory standing where the file should go. That last row shows that the choice rests
        // on whether the folder is writable: when the file itself then fails, the cache is not
        // tried.
        QTest::addColumn<QString>("program");  // relative to a temporary folder
        QTest::addColumn<bool>("cacheIsAFile");
        QTest::addColumn<QString>("written");  // "program", "cache"
        QTest::addColumn<bool>("fails");
        QTest::newRow("writable program folder") << "bin" << false << "program" << false;
        QTest::newRow("program folder not writable: the cache, created")
            << "gone" << false << "cache" << false;
        QTest::newRow("read-only program folder: the cache") << "ro" << false << "cache" << false;
        QTest::newRow("beside the program, cannot be created") << "bin-blocked" << false << "program" << true;
        QTest::newRow("the cache cannot be created") << "gone" << true << "cache" << true;
    }
    void xmlButtonChoosesAWritableFolder()
    {
        QFETCH(QString, program);
        QFETCH(bool, cacheIsAFile);
        QFETCH(QString, written);
        QFETCH(bool, fails);
        QTemporaryDir dir;
        const QString programFolder = dir.filePath(program);
        if (program != QLatin1String("gone")) QVERIFY(QDir().mkpath(programFolder));
        if (program == QLatin1String("bin-blocked"))
            QVERIFY(QDir(programFolder).mkdir(QStringLiteral("tmpxml.xml")));
        if (program == QLatin1String("ro")) {
            QVERIFY(QFile::setPermissions(programFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Some accounts, such as root, can write in spite of the permission bits, and the row
            // would then test nothing.
            if (QFileInfo(programFolder).isWritable()) QSKIP("running with rights that write anywhere");
        }
        const QByteArray cacheHome = dir.filePath(QStringLiteral("cache")).toLocal8Bit();
        // A plain file in place of the cache directory means that no folder can be created below
        // it, so the fallback fails as well.
        if (cacheIsAFile) {
            QFile blocker(QString::fromLocal8Bit(cacheHome));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Qt reads XDG_CACHE_HOME each time it is asked for the cache location, so the variable
        // has to stay redirected from here until the button has done its work.
        const QByteArray savedCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", cacheHome);
        const QString cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        // Makes sure the redirection took effect, so that the test does not write into the user's
        // real cache.
        QVERIFY(cacheFolder.startsWith(QString::fromLocal8Bit(cacheHome)));

        WindowHarness h(dvk::text::FormatSettings::invariant(), programFolder);
        // \xC1 is not valid UTF-8, so any conversion on the way to the file would change the bytes
        // read back.
        h.form->Memo2->setText("<R>\xC1</R>");
        h.form->Button1->click();
        // The variable and the permissions are put back before the result checks, because a
        // failing check returns from the function at once. Without write permission the temporary
        // folder could not remove what is inside it.
        qputenv("XDG_CACHE_HOME", savedCacheHome);
        QFile::setPermissions(programFolder,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        const QString path = (written == QLatin1String("program") ? programFolder : cacheFolder) +
                             QStringLiteral("/tmpxml.xml");
        if (fails) {
            QCOMPARE(h.desktop.errors.size(), size_t{1});
            QCOMPARE(h.desktop.errors[0].message, QStringLiteral("Cannot create file %1.").arg(path));
            QVERIFY(h.desktop.opened.empty());
        } else {
            // The message is chosen conditionally so that errors[0] is not read when the list is
            // empty.
            QVERIFY2(h.desktop.errors.empty(),
                     h.desktop.errors.empty() ? "" : qPrintable(h.desktop.errors[0].message));
            QCOMPARE(fileBytes(path), QByteArray("<R>\xC1</R>"));
            QCOMPARE(h.desktop.opened, std::vector<QString>{path});
        }
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ConsoleTest)
#include "ConsoleTest.moc"
