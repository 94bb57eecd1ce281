// The main window over a scripted library: start-up, closing, the login and its failures,
// the error box.
#include <QAccessible>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "app/AnsiText.h"
#include "app/FSel.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBGrid.h"
#include "app/widgets/DBLookupComboBox.h"
#include "app/widgets/Memo.h"
#include "app/widgets/Panel.h"
#include "channel/Commands.h"
#include "clientdata/ClientDataSet.h"
#include "support/WindowHarness.h"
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

using dvk::app::testing::kWindowTitle;

// The next widget the Tab key reaches.
QWidget* nextTabStop(QWidget* from)
{
    // The focus chain is a ring through all the widgets of the window, including those Tab skips.
    // Only the focus policy is looked at, not whether a widget is visible or enabled, so this
    // works on a window that was never shown.
    QWidget* w = from->nextInFocusChain();
    while (w != from && (w->focusPolicy() & Qt::TabFocus) == 0) w = w->nextInFocusChain();
    // Gives back the starting widget itself when no other one takes Tab.
    return w;
}
// The prompt shown before the first login attempt. A successful login replaces it with its own
// message, and a failed one leaves the box empty.
const QString kStartStatus = QStringLiteral("Δώστε User / Password και πατήστε Σύνδεση");

}  // namespace

// Each test builds its own WindowHarness: a window over a scripted library, a desktop that records
// message boxes instead of showing them, and a scripted picker. Replies must be queued before the
// click that uses them: executeReplies answers the login command, queryReplies the queries after
// it. Destroying the form runs the shutdown, so tests of closing reset it and then look at the
// library's records.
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
        // Building the window must not touch the library, not even to connect; the first call
        // belongs to the login button.
        QCOMPARE(h.library.calls(), 0);
        QVERIFY(h.desktop.errors.empty());
    }

    void everyDocumentedControlIsFoundByName()
    {
        WindowHarness h;
        // Names are matched against objectName, so a control that is built but not given its name
        // fails here. The search is for QObject because the popup menu is listed along with the
        // ordinary controls.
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
        // The window has to be shown for the layout to place the controls before they are
        // measured.
        h.showActive();
        const auto* l = h.form->findChild<QLabel*>(label);
        const auto* b = h.form->findChild<QWidget*>(box);
        QVERIFY(l && b);
        // 0x03A3 is the capital sigma. Without a font that has it, the widths measured below would
        // not be those of the real Greek labels.
        QVERIFY(QFontMetrics(l->font()).inFont(QChar(0x03A3)));  // a font that draws Greek
        // sizeHint is the width the text needs, whatever width the label was given. x() counts
        // from the parent, so the comparison holds for a label and a box on the same parent.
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
        // Button1 to Button3 are on the XML page, which must be the current one to be laid out.
        // The other three are outside the pages and are not affected.
        h.form->PageControl1->setCurrentIndex(1);
        const auto* b = h.form->findChild<QPushButton*>(button);
        QVERIFY(b);
        const int textWidth = QFontMetrics(b->font()).horizontalAdvance(b->text());
        // A button with an icon needs the icon's width and a 4-pixel gap in addition to its text.
        const int iconWidth = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        QVERIFY2(textWidth + iconWidth <= b->width(), qPrintable(b->text()));
    }

    // The documented layout, in the coordinates of each control's panel or page; a width or
    // height of 0 is not checked (labels take the size of their text).
    void documentedGeometry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        // The page to make current before measuring. Controls outside the pages are listed with 0.
        QTest::addColumn<int>("tab");
        const struct {
            const char* name;
            QRect rect;
            int tab;
        } rows[] = {
            {"BitBtn3", {10, 14, 75, 25}, 0},    {"Label7", {92, 20, 0, 0}, 0},
            {"EdUser", {116, 16, 113, 21}, 0},   {"Label8", {236, 20, 0, 0}, 0},
            {"EdPass", {287, 16, 121, 21}, 0},   {"Edit2", {117, 45, 292, 21}, 0},
            {"BitBtn1", {252, 8, 103, 25}, 0},   {"BitBtn2", {364, 8, 75, 25}, 0},
            {"Label2", {32, 24, 0, 0}, 0},       {"DBLookupComboBox1", {100, 20, 133, 21}, 0},
            {"Label1", {32, 56, 0, 0}, 0},       {"DBEdit1", {100, 52, 133, 21}, 0},
            {"Label3", {32, 88, 0, 0}, 0},       {"DBEdit2", {100, 84, 69, 21}, 0},
            {"DBEdit3", {164, 84, 237, 21}, 0},  {"SpeedButton1", {400, 84, 23, 22}, 0},
            {"Label4", {24, 188, 0, 0}, 0},      {"DBEdit4", {84, 184, 69, 21}, 0},
            {"DBEdit5", {156, 184, 237, 21}, 0}, {"SpeedButton2", {392, 184, 23, 22}, 0},
            {"Label5", {24, 218, 0, 0}, 0},      {"DBEdit6", {84, 212, 85, 21}, 0},
            {"Label6", {24, 244, 0, 0}, 0},      {"DBEdit7", {84, 240, 85, 21}, 0},
            {"Button2", {4, 8, 33, 25}, 1},      {"Button3", {4, 40, 33, 25}, 1},
        };
        for (const auto& row : rows)
            QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.rect << row.tab;
    }
    void documentedGeometry()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(int, tab);
        WindowHarness h;
        h.showActive();
        // A page that is not current may not have been laid out yet, so the page is chosen before
        // positions are read.
        h.form->PageControl1->setCurrentIndex(tab);
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        const auto* w = h.form->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->pos(), rect.topLeft());
        // Labels have a zero size in the table, so only their position is compared.
        if (rect.width() > 0) QCOMPARE(w->size(), rect.size());
    }

    void windowPanelsAndConsoleLayout()
    {
        WindowHarness h;
        h.showActive();
        QVERIFY(QTest::qWaitForWindowExposed(h.form.get()));
        TForm1& f = *h.form;
        // The outer 457 x 432 less the frame and caption a window manager adds.
        QCOMPARE(f.size(), QSize(449, 405));
        // The available area leaves out task bars and docks. One pixel of difference is allowed,
        // because halving an odd size rounds.
        const QPoint screenCentre = f.screen()->availableGeometry().center();
        QVERIFY2(qAbs(f.frameGeometry().center().x() - screenCentre.x()) <= 1,
                 qPrintable(QStringLiteral("window %1,%2 %3x%4, screen centre %5,%6")
                                .arg(f.frameGeometry().x())
                                .arg(f.frameGeometry().y())
                                .arg(f.frameGeometry().width())
                                .arg(f.frameGeometry().height())
                                .arg(screenCentre.x())
                                .arg(screenCentre.y())));
        QVERIFY(qAbs(f.frameGeometry().center().y() - screenCentre.y()) <= 1);
        QCOMPARE(f.Panel1->geometry(), QRect(0, 0, 449, 69));
        QCOMPARE(f.Panel2->geometry(), QRect(0, 405 - 41, 449, 41));
        // The middle panel takes what the other two leave: 405 - 69 - 41 = 295 pixels, starting
        // right under the top panel.
        QCOMPARE(f.Panel3->geometry(), QRect(0, 69, 449, 405 - 69 - 41));

        f.PageControl1->setCurrentIndex(1);
        // Lets the pending layout of the newly shown page take effect before its sizes are read.
        QApplication::processEvents();
        QCOMPARE(f.GroupBox1->height(), 125);
        QCOMPARE(f.GroupBox1->y(), 0);
        QCOMPARE(f.Splitter1->handleWidth(), 6);
        // The request group ends at 125 and the handle takes 6 more, so the result group starts at
        // 131.
        QCOMPARE(f.GroupBox2->y(), 125 + 6);
        // QRect::bottom() is the last row inside the rectangle, one less than top plus height,
        // hence the height less 1.
        QCOMPARE(f.GroupBox2->geometry().bottom(), f.Splitter1->height() - 1);
        QCOMPARE(f.Panel5->width(), 41);
        QCOMPARE(f.Panel4->width(), 41);
        // right() is likewise the last column inside, so right() + 1 is the first one after the
        // memo. Each memo must touch its button panel without a gap.
        QCOMPARE(f.Memo1->geometry().right() + 1, f.Panel5->x());
        QCOMPARE(f.Memo2->geometry().right() + 1, f.Panel4->x());
        // "XML" keeps its 4-pixel margins as its panel grows with the result group.
        QCOMPARE(f.Button1->geometry(), QRect(4, 4, 35, f.Panel4->height() - 8));
        // The button is 8 pixels shorter than its panel, so this asks for a panel at least 100
        // pixels high.
        QVERIFY(f.Button1->height() >= 92);
    }

    // Tab to a button and press Enter: it clicks, as Space does. Enter in a box does nothing.
    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("documents");  // sent by the time Enter was handled
        QTest::addColumn<bool>("requestFilled");
        // No one has logged in for these rows, so the count of 1 is the document itself, with no
        // login command before it.
        QTest::newRow("Enter on Καταχώρηση sends") << "BitBtn1" << int(Qt::Key_Return) << 1 << true;
        QTest::newRow("keypad Enter on Καταχώρηση sends") << "BitBtn1" << int(Qt::Key_Enter) << 1 << true;
        QTest::newRow("Enter on Test2 fills the request") << "Button2" << int(Qt::Key_Return) << 0 << true;
        QTest::newRow("Enter in the user box does nothing") << "EdUser" << int(Qt::Key_Return) << 0 << false;
        // Escape must neither press the focused button nor send anything.
        QTest::newRow("Escape on Καταχώρηση does nothing") << "BitBtn1" << int(Qt::Key_Escape) << 0 << false;
    }
    void enterClicksTheFocusedButton()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, documents);
        QFETCH(bool, requestFilled);
        WindowHarness h;
        h.showActive();
        // The button is on the XML page, and a widget on a hidden page cannot take the focus.
        if (focus == QLatin1String("Button2")) h.form->PageControl1->setCurrentIndex(1);
        auto* target = h.form->findChild<QWidget*>(focus);
        target->setFocus();
        // Focus is given only in an active window, which is what showActive is for. Without this
        // check, a key that went nowhere would pass the "does nothing" rows.
        QVERIFY(target->hasFocus());
        // A real keypad Enter carries this modifier, and the button has to accept it as well.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
        QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
        QCOMPARE(static_cast<int>(h.library.documents.size()), documents);
        // Sending and Test2 both put the request into Memo1, so an empty memo shows that neither
        // ran.
        QCOMPARE(!h.form->Memo1->text().empty(), requestFilled);
        QVERIFY(h.desktop.errors.empty());
    }

    void tabToTheSendButtonAndEnterSends()
    {
        WindowHarness h;
        // Logging in also puts the new header into entry and takes up the first place in
        // documents.
        h.logIn();
        h.showActive();
        h.form->DBEdit7->setFocus();
        QTest::keyClicks(h.form->DBEdit7, QStringLiteral("4"));
        // Leaving the box is what has to bring the typed 4 into the line; it is looked for in the
        // document below.
        QTest::keyClick(h.form->DBEdit7, Qt::Key_Tab);  // the console's controls are on the hidden page
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.form->BitBtn1));
        QTest::keyClick(h.form->BitBtn1, Qt::Key_Return);
        QCOMPARE(h.library.documents.size(), size_t{2});  // the login, then the document
        QVERIFY(h.library.documents[1].find("PRICE=\"4\"") != std::string::npos);
        // Sending turns to the XML page, where the request and its result are shown.
        QCOMPARE(h.form->PageControl1->currentIndex(), 1);
    }

    void customerLookupBeforeLoginChangesNothing()
    {
        WindowHarness h;
        // The three columns are those the customer lookup copies by position: ID, code, name.
        const auto reply =
            serverReply(dvk::app::testing::packetXml({{"ID", dvk::clientdata::FieldType::Int32},
                                                      {"Κωδικός", dvk::clientdata::FieldType::String, 15},
                                                      {"Επωνυμία", dvk::clientdata::FieldType::String, 65}},
                                                     {{"3", "Π-03", "Γάμμα"}}));
        bool waited = false;
        // The cursor is looked at from inside the reply, the only moment at which the call is
        // still running.
        h.library.queryReplies.push_back([&] {
            waited = QApplication::overrideCursor() != nullptr &&
                     QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            return reply();
        });
        // Accepts the picker as it opens, so the lookup goes on to its write and the failure comes
        // from there.
        h.pickers.choose = [](TSelFRM&) { return true; };
        h.form->SpeedButton1->click();
        // Asked as text (the library's own road for large lists) through the window's
        // wrapper, under the wait cursor.
        QCOMPARE(h.library.textQueries, 1);
        QVERIFY(waited);
        // Asked with no connection and company 0, as the lookup never checks the login.
        QCOMPARE(h.library.queries.size(), size_t{1});
        QCOMPARE(h.library.queries[0].connection, 0);
        QVERIFY(h.library.queries[0].sql.ends_with("WHERE COMID=0"));
        // The picker did run. The header is not in edit before a login, so only the copying fails,
        // and the customer boxes stay empty.
        QCOMPARE(h.pickers.runs, 1);
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        // The error box closes a message with a full stop; the exception's own text has none.
        QCOMPARE(h.desktop.errors[0].message, QStringLiteral("FT: Dataset not in edit or insert mode."));
        QCOMPARE(h.form->FT.recordCount(), 0);
        QCOMPARE(h.form->DBEdit2->text(), QString());
    }

    // Every control a user can tab to has a name a screen reader can say; a labelled one has
    // its label's.
    void everyFocusableControlHasAnAccessibleName()
    {
        WindowHarness h;
        // The picker is checked along with the main window, so it is built here without being run.
        TSelFRM picker(h.form.get());
        // Only controls with a visible label or caption of their own are listed. The others must
        // have some name, but which one is not checked.
        const QMap<QString, QString> labelled = {
            {QStringLiteral("EdUser"), QStringLiteral("User")},
            {QStringLiteral("EdPass"), QStringLiteral("Password")},
            {QStringLiteral("DBLookupComboBox1"), QStringLiteral("Σειρά")},
            {QStringLiteral("DBEdit1"), QStringLiteral("Ημερομηνία")},
            {QStringLiteral("DBEdit2"), QStringLiteral("Πελάτης")},
            {QStringLiteral("DBEdit4"), QStringLiteral("Είδος")},
            {QStringLiteral("DBEdit6"), QStringLiteral("Ποσότητα")},
            {QStringLiteral("DBEdit7"), QStringLiteral("Τιμή")},
            {QStringLiteral("BitBtn3"), QStringLiteral("Σύνδεση")},
            {QStringLiteral("BitBtn1"), QStringLiteral("Καταχώρηση")},
        };
        int checked = 0;
        for (QWidget* window : {static_cast<QWidget*>(h.form.get()), static_cast<QWidget*>(&picker)}) {
            // The chain is a ring, so coming back to the window ends the walk.
            for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
                // Skips widgets Tab does not reach, and those that are not inside the window being
                // walked.
                if ((w->focusPolicy() & Qt::TabFocus) == 0 || !window->isAncestorOf(w)) continue;
                QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
                QVERIFY(accessible);
                const QString name = accessible->text(QAccessible::Name);
                // Window, object name and class together, because an unnamed inner widget could
                // not be told from the others in the failure message.
                const QString which = window->objectName() + QLatin1Char('.') + w->objectName() +
                                      QLatin1Char(' ') + QLatin1String(w->metaObject()->className());
                QVERIFY2(!name.isEmpty(), qPrintable(which));
                // The expected names hold for the main window only: the picker has a BitBtn1 as
                // well, with another meaning.
                if (window == h.form.get() && labelled.contains(w->objectName()))
                    QCOMPARE(name, labelled.value(w->objectName()));
                ++checked;
            }
        }
        // Guards against a walk that skipped everything and so compared nothing.
        QVERIFY(checked > 0);
    }

    void dateBoxComesBeforeTheSeriesInTheTabOrder()
    {
        WindowHarness h;
        TForm1& f = *h.form;
        QCOMPARE(nextTabStop(f.BitBtn3), static_cast<QWidget*>(f.EdUser));
        QCOMPARE(nextTabStop(f.EdUser), static_cast<QWidget*>(f.EdPass));
        QCOMPARE(nextTabStop(f.EdPass), static_cast<QWidget*>(f.Edit2));
        QCOMPARE(nextTabStop(f.Edit2), static_cast<QWidget*>(f.DBEdit1));
        // The date comes first here although the series box stands above it in the layout, so the
        // order cannot be derived from the positions.
        QCOMPARE(nextTabStop(f.DBEdit1), static_cast<QWidget*>(f.DBLookupComboBox1));
        QCOMPARE(nextTabStop(f.DBLookupComboBox1), static_cast<QWidget*>(f.DBEdit2));
        // Tab goes from the item's description straight to the quantity.
        QCOMPARE(nextTabStop(f.DBEdit5), static_cast<QWidget*>(f.DBEdit6));
    }

    void closingBeforeLoginCallsNothing()
    {
        WindowHarness h;
        h.showActive();
        h.form->BitBtn2->click();
        QVERIFY(!h.form->isVisible());
        // Shutdown continues when the form is destroyed, so the calls are counted only after that.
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
        // Closing and destroying are both done, and handle 41 must still be disconnected exactly
        // once.
        h.form.reset();
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
    }

    void failingCloseIsShownAndShutdownGoesOn()
    {
        WindowHarness h;
        h.logIn();
        h.library.onDisconnect = [] { throw dvk::Error(dvk::ErrorKind::Io, "server gone"); };
        // The form is destroyed without being closed first, so the disconnect happens on this path
        // too. Its exception has to be caught and shown, as it must not leave a destructor.
        h.form.reset();
        // The failed disconnect is tried once and not repeated.
        QCOMPARE(h.library.disconnects.size(), size_t{1});
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].message, QStringLiteral("server gone."));
    }

    void loginSucceeds()
    {
        WindowHarness h;
        // A Greek user name and a password with a quote and an ampersand: the command has to
        // escape them, while the query must get them raw.
        h.logIn(QStringLiteral("Νίκος"), QStringLiteral("p\"&w"));
        TForm1& f = *h.form;
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(f.Edit2->text(), QStringLiteral("Connection successfull"));
        QVERIFY(!f.BitBtn3->isEnabled());
        QCOMPARE(f.connection(), 41);
        // The scripted login reply carries company 12, and the series query below must contain the
        // same number.
        QCOMPARE(f.companyId(), 12);
        // The server is the library's to choose: the window names none, on the fixed port.
        QCOMPARE(h.library.connectArgs,
                 (std::vector<std::pair<std::string, int32_t>>{{std::string(), 8444}}));
        // The login command goes out in the code page, as built; the query gets the boxes as typed.
        const std::string user = dvk::app::toAnsi(QStringLiteral("Νίκος"));
        QCOMPARE(h.library.documents,
                 std::vector<std::string>{dvk::channel::buildGenParamsCommand(user, "p\"&w")});
        // The login command goes out on the handle that connect returned.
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
        // The harness fixes today's date, so the expected text 14/3/2026 does not depend on the
        // day the test is run.
        QCOMPARE(f.FTFTRDATE->asDateTime(), dvk::app::testing::fixedToday());
        QCOMPARE(f.DBEdit1->text(), QStringLiteral("14/3/2026"));
        QVERIFY(f.FTDSRID->isNull());
        QCOMPARE(f.DBLookupComboBox1->count(), 2);
        QCOMPARE(f.DBLookupComboBox1->itemText(1), QStringLiteral("Απόδειξη λιανικής"));
        // The list holds two series, but the header's DSRID is null, so neither is selected.
        QCOMPARE(f.DBLookupComboBox1->currentIndex(), -1);
        QCOMPARE(h.library.disconnects.size(), size_t{0});
    }

    void loginWithoutCompanyIdAsksForCompanyZero()
    {
        WindowHarness h;
        // A well-formed reply without a company id is no error: the id falls back to 0 and the
        // login goes on.
        h.library.executeReplies.push_back(serverReply("<VLQREPLY/>"));
        h.form->BitBtn3->click();
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.form->companyId(), 0);
        // The space after the zero makes the match cover the whole number. at() throws if no query
        // was sent, so that fails the test as well.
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
        // With no packet to load, the series table stays closed, and the login still counts as
        // successful.
        QVERIFY(!h.form->ClientDataSet3.active());
        QCOMPARE(h.form->DBLookupComboBox1->count(), 0);
    }

    void unavailableServerShowsThePlainDialog()
    {
        WindowHarness h;
        // A zero handle is how connect reports that there is no server; nothing is thrown.
        h.library.handle = 0;
        h.form->BitBtn3->click();
        // This case goes to the plain message dialog. The error box is for exceptions and must
        // stay empty.
        QCOMPARE(h.desktop.messages.size(), size_t{1});
        QCOMPARE(h.desktop.messages[0].caption, kWindowTitle);
        QCOMPARE(h.desktop.messages[0].message, QStringLiteral("Το VELQUORA δεν είναι διαθέσιμο"));
        QVERIFY(h.desktop.errors.empty());
        QCOMPARE(h.library.calls(), 1);  // the connect alone
        QCOMPARE(h.form->Edit2->text(), QString());
        // The button stays enabled so that the user can try again.
        QVERIFY(h.form->BitBtn3->isEnabled());
    }

    // Each failure after connecting: the error box, the connection closed, the button usable.
    void failedLoginClosesTheConnection_data()
    {
        QTest::addColumn<QString>("loginReply");  // "null" for a null value
        QTest::addColumn<QString>("seriesReply");
        QTest::addColumn<QString>("shown");
        // Login text that is not the expected reply is itself the message to show, with a full
        // stop added.
        QTest::newRow("login refused") << "Λάθος κωδικός χρήστη"
                                       << ""
                                       << "Λάθος κωδικός χρήστη.";
        QTest::newRow("null login reply") << "null"
                                          << ""
                                          << "Invalid variant type conversion.";
        // The login passes here, so the failure comes one step later, from the series query. The
        // connection has to be closed all the same.
        QTest::newRow("series refused") << QString::fromLatin1(kLoginReply) << "No access to DOCSERIES"
                                        << "No access to DOCSERIES.";
        // This text begins like a packet but is too short to be one, so the user sees a general
        // message in place of the reply's text.
        QTest::newRow("series too short for a packet") << QString::fromLatin1(kLoginReply) << "<DATAPACKET/>"
                                                       << "Invalid data packet.";
    }
    void failedLoginClosesTheConnection()
    {
        QFETCH(QString, loginReply);
        QFETCH(QString, seriesReply);
        QFETCH(QString, shown);
        WindowHarness h;
        // Data columns hold plain strings, so the word "null" is turned into a real null value
        // here.
        h.library.executeReplies.push_back(
            loginReply == QStringLiteral("null") ? nullReply() : serverReply(loginReply.toStdString()));
        h.library.queryReplies.push_back(serverReply(seriesReply.toStdString()));
        h.form->BitBtn3->click();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        QCOMPARE(h.desktop.errors[0].caption, kWindowTitle);
        QCOMPARE(h.desktop.errors[0].message, shown);
        // One disconnect for the handle that connect gave, and the window then reports 0, so the
        // shutdown has nothing left to close.
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
        QCOMPARE(h.form->connection(), 0);
        QCOMPARE(h.form->Edit2->text(), QString());
        QVERIFY(h.form->BitBtn3->isEnabled());
        // No header row may be started by a login that did not finish.
        QCOMPARE(h.form->FT.recordCount(), 0);
    }

    // The last step failing used to leave the button disabled with no connection open.
    void failureInTheLastStepLeavesTheButtonUsable()
    {
        WindowHarness h;
        h.form->FT.close();  // the header cannot be put into edit now
        h.logIn();
        QCOMPARE(h.desktop.errors.size(), size_t{1});
        // The message begins with the name of the table, which shows that the failure came from
        // opening the header and not from the library.
        QVERIFY(h.desktop.errors[0].message.startsWith(QStringLiteral("FT: ")));
        QCOMPARE(h.library.disconnects, std::vector<int32_t>{41});
        QVERIFY(h.form->BitBtn3->isEnabled());
        // The series list loaded before the failure stays; a second attempt loads it again.
        QVERIFY(h.form->ClientDataSet3.active());
        h.form->FT.open();
        // The window must be able to log in again after the failure, with a new connection and a
        // new series query.
        h.logIn();
        // The one error is the one from the first attempt; the second must add none.
        QVERIFY2(h.desktop.errors.size() == 1, qPrintable(h.desktop.errors.back().message));
        QCOMPARE(h.form->Edit2->text(), QStringLiteral("Connection successfull"));
        // Two series and not four: loading the list again replaces it and does not add to it.
        QCOMPARE(h.form->DBLookupComboBox1->count(), 2);
    }

    void libraryCallsShowTheWaitCursor()
    {
        WindowHarness h;
        // The null test has to come first, because there is no override cursor at all when nothing
        // is waiting.
        auto waiting = [] {
            return QApplication::overrideCursor() != nullptr &&
                   QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        };
        bool duringLogin = false;
        h.library.executeReplies.push_back([&] {
            duringLogin = waiting();
            return Variant::ansi(kLoginReply);
        });
        // The second call of the login fails by an exception, the path on which a cursor set by
        // hand would be left behind.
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
        // Moving the focus away ends the entry in the date box, so the typed date is taken before
        // the login starts.
        h.form->EdUser->setFocus();
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("1/1/2020"));
        h.logIn();
        QCOMPARE(h.form->DBEdit1->text(), QStringLiteral("14/3/2026"));
        // The login sets today's date on the row that the typing had already started, so there is
        // still one header and not two.
        QCOMPARE(h.form->FT.recordCount(), 1);
    }
};

// Sets up the QApplication that the windows, the focus and the override cursor in these tests
// depend on.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
