// The main window's controls, their positions, texts and tab order, and its declared fields.
#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/CentreOnScreen.h"
#include "app/EnterClicks.h"
#include "app/FMain.h"
#include "app/SendHistory.h"
#include "app/WindowFont.h"
#include "app/widgets/DBEdit.h"
#include "app/widgets/DBLookupComboBox.h"
#include "app/widgets/FindBar.h"
#include "app/widgets/Memo.h"
#include "app/widgets/Panel.h"

using dvk::app::AnchorBottom;
using dvk::app::AnchorLeft;
using dvk::app::AnchorRight;
using dvk::app::AnchorTop;
using dvk::clientdata::FieldDef;
using dvk::clientdata::FieldType;

namespace {

// The layout's outer 457 x 432 less a sizeable frame of 4 pixels and a 19-pixel caption.
constexpr int kClientWidth = 449;
// 432 less twice 4 for the frame and 19 for the caption gives 405; the width is 457 less 8.
constexpr int kClientHeight = 405;
constexpr int kTopPanelHeight = 69;
constexpr int kBottomPanelHeight = 41;
constexpr int kEditHeight = 21;
constexpr int kButtonHeight = 25;
constexpr int kConsolePanelWidth = 41;
constexpr int kRequestGroupHeight = 125;
constexpr int kSplitterWidth = 6;

// Returns the object in its own type, so a call can wrap a new expression and still be assigned to
// the typed member. It serves actions and menus as well as widgets.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* l = named(new QLabel(text, parent), name);
    // Labels are placed by hand and not by a layout, so they have to be given the size of their
    // text here.
    l->adjustSize();
    l->move(left, top);
    return l;
}

// The button has no parent yet; the callers hand it to a panel with place().
QPushButton* button(const char* name, const QString& text)
{
    auto* b = named(new QPushButton(text), name);
    dvk::app::clickOnEnter(b);
    return b;
}

// The style is a parameter because this free function has no widget of its own to ask for one.
QPushButton* bitButton(const char* name, const QString& text, QStyle::StandardPixmap glyph, QStyle* style)
{
    auto* b = button(name, text);
    b->setIcon(style->standardIcon(glyph));
    b->setIconSize(QSize(16, 16));
    return b;
}

}  // namespace

void TForm1::declareFields()
{
    // The window keeps the returned address for its whole life, so a table's fields must stay
    // where they are while later ones are added. Only the string fields pass a size; the others
    // leave it at 0.
    auto add = [](dvk::clientdata::ClientDataSet& table, const char* name, FieldType type, int size = 0) {
        FieldDef def;
        def.name = name;
        def.type = type;
        def.size = size;
        return &table.addField(def);
    };
    // The bound boxes in buildDataTab refer to these fields by the same names, so a rename has to
    // be made in both places. ClientDataSet3 is not declared here, as the login loads it from the
    // series reply.
    FTDSRID = add(FT, "DSRID", FieldType::Int32);
    FTFTRDATE = add(FT, "FTRDATE", FieldType::DateTime);
    FTCUSID = add(FT, "CUSID", FieldType::Int32);
    FTCUSCODE = add(FT, "CUSCODE", FieldType::String, 15);
    FTCUSNAME = add(FT, "CUSNAME", FieldType::String, 65);
    FLITEID = add(FL, "ITEID", FieldType::Int32);
    FLITECODE = add(FL, "ITECODE", FieldType::String, 15);
    FLITEDESCR = add(FL, "ITEDESCR", FieldType::String, 65);
    FLPRIMARYQTY = add(FL, "PRIMARYQTY", FieldType::Double);
    FLPRICE = add(FL, "PRICE", FieldType::Double);
}

void TForm1::buildLayout()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Velquora DVK demo"));
    setFont(dvk::app::windowFont());
    resize(kClientWidth, kClientHeight);

    // buildDataTab has to run before buildXmlTab, because it creates the tab widget to which the
    // latter adds its page. The tab order and the accessible names come after all four, since they
    // use the controls by pointer.
    buildTopPanel();
    buildDataTab();
    buildXmlTab();
    buildBottomPanel();

    Panel3 = named(new QFrame, "Panel3");
    Panel3->setFrameShape(QFrame::Panel);
    Panel3->setFrameShadow(QFrame::Raised);
    auto* middle = new QVBoxLayout(Panel3);
    middle->setContentsMargins(1, 1, 1, 1);
    middle->addWidget(PageControl1);

    // Installing the layout on the window makes the three panels its direct children, which is how
    // the destructor finds them and deletes them before the tables go.
    auto* panels = new QVBoxLayout(this);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    panels->addWidget(Panel1);
    // Only the middle panel has a stretch factor, so it takes all spare height: at the initial
    // size 405 - 69 - 41 = 295 pixels. The other two have fixed heights.
    panels->addWidget(Panel3, 1);
    panels->addWidget(Panel2);

    setTabOrders();
    nameForAssistiveTechnology();
    centreOnScreen();
}

void TForm1::buildTopPanel()
{
    Panel1 = named(new dvk::app::Panel(QSize(kClientWidth, kTopPanelHeight)), "Panel1");
    Panel1->setFixedHeight(kTopPanelHeight);
    BitBtn3 = bitButton("BitBtn3", QStringLiteral("Σύνδεση"), QStyle::SP_DriveNetIcon, style());
    Panel1->place(BitBtn3, QRect(10, 14, 75, kButtonHeight));
    Label7 = label(Panel1, "Label7", QStringLiteral("User"), 92, 20);
    EdUser = named(new QLineEdit, "EdUser");
    Panel1->place(EdUser, QRect(116, 16, 113, kEditHeight));
    Label8 = label(Panel1, "Label8", QStringLiteral("Password"), 236, 20);
    EdPass = named(new QLineEdit, "EdPass");
    EdPass->setEchoMode(QLineEdit::Password);
    EdPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // '*'
    Panel1->place(EdPass, QRect(287, 16, 121, kEditHeight));
    // Starts with a hint to enter user and password; BitBtn3Click clears it and writes the success
    // text into the same box.
    Edit2 = named(new QLineEdit(QStringLiteral("Δώστε User / Password και πατήστε Σύνδεση")), "Edit2");
    Panel1->place(Edit2, QRect(117, 45, 292, kEditHeight));
}

void TForm1::buildBottomPanel()
{
    Panel2 = named(new dvk::app::Panel(QSize(kClientWidth, kBottomPanelHeight)), "Panel2");
    Panel2->setFixedHeight(kBottomPanelHeight);
    BitBtn1 = bitButton("BitBtn1", QStringLiteral("Καταχώρηση"), QStyle::SP_DialogSaveButton, style());
    // With the right anchor the distance to the right edge is what counts: 449 - (252 + 103) = 94
    // pixels here and 449 - (364 + 75) = 10 for the exit button.
    Panel2->place(BitBtn1, QRect(252, 8, 103, kButtonHeight), AnchorTop | AnchorRight);
    BitBtn2 = bitButton("BitBtn2", QStringLiteral("Εξοδος"), QStyle::SP_DialogCloseButton, style());
    Panel2->place(BitBtn2, QRect(364, 8, 75, kButtonHeight), AnchorTop | AnchorRight);
}

void TForm1::buildDataTab()
{
    PageControl1 = named(new QTabWidget, "PageControl1");
    TabSheet1 = named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Στοιχεία"));

    auto edit = [this](dvk::app::DBEdit* box, const char* name, int left, int top, int width) {
        // The parent has to be set before the geometry, because setParent moves a widget to the
        // corner of its new parent.
        named(box, name)->setParent(TabSheet1);
        box->setGeometry(left, top, width, kEditHeight);
        return box;
    };
    auto speedButton = [this](const char* name, int left, int top) {
        auto* b = named(new QToolButton(TabSheet1), name);
        b->setText(QStringLiteral("..."));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);  // a flat button never takes the focus
        b->setGeometry(left, top, 23, 22);
        return b;
    };

    Label2 = label(TabSheet1, "Label2", QStringLiteral("Σειρά"), 32, 24);
    // Ties FT's DSRID, which the insert request sends as the series id, to the CODEID and DESCR
    // columns that kSeriesQuery selects, so the names here and in the query have to agree. The
    // series rows arrive with the login.
    DBLookupComboBox1 = named(
        new dvk::app::DBLookupComboBox({FT, "DSRID", ClientDataSet3, "CODEID", "DESCR"}, guard_, TabSheet1),
        "DBLookupComboBox1");
    DBLookupComboBox1->setGeometry(100, 20, 133, kEditHeight);
    Label1 = label(TabSheet1, "Label1", QStringLiteral("Ημερομηνία"), 32, 56);
    DBEdit1 = edit(new dvk::app::DBEdit(FT, "FTRDATE", guard_), "DBEdit1", 100, 52, 133);
    Label3 = label(TabSheet1, "Label3", QStringLiteral("Πελάτης"), 32, 88);
    // These two boxes are bound to the code and name fields; CUSID, which the insert request
    // sends, has no box of its own. The same holds for the item's boxes below and ITEID.
    DBEdit2 = edit(new dvk::app::DBEdit(FT, "CUSCODE", guard_), "DBEdit2", 100, 84, 69);
    DBEdit3 = edit(new dvk::app::DBEdit(FT, "CUSNAME", guard_), "DBEdit3", 164, 84, 237);
    SpeedButton1 = speedButton("SpeedButton1", 400, 84);
    Label4 = label(TabSheet1, "Label4", QStringLiteral("Είδος"), 24, 188);
    DBEdit4 = edit(new dvk::app::DBEdit(FL, "ITECODE", guard_), "DBEdit4", 84, 184, 69);
    DBEdit5 = edit(new dvk::app::DBEdit(FL, "ITEDESCR", guard_), "DBEdit5", 156, 184, 237);
    SpeedButton2 = speedButton("SpeedButton2", 392, 184);
    Label5 = label(TabSheet1, "Label5", QStringLiteral("Ποσότητα"), 24, 218);
    DBEdit6 = edit(new dvk::app::DBEdit(FL, "PRIMARYQTY", guard_), "DBEdit6", 84, 212, 85);
    Label6 = label(TabSheet1, "Label6", QStringLiteral("Τιμή"), 24, 244);
    DBEdit7 = edit(new dvk::app::DBEdit(FL, "PRICE", guard_), "DBEdit7", 84, 240, 85);
}

void TForm1::buildXmlTab()
{
    TabSheet2 = named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("XML"));
    PageControl1->setCurrentIndex(0);

    // The editor, with what goes under it (its find bar; the result's status line), left of
    // its side panel.
    auto group = [](const char* name, const QString& title, dvk::app::Memo* memo, dvk::app::Panel* side,
                    const QList<QWidget*>& under) {
        // The layout on the box takes over the editor, the side panel and the widgets under the
        // editor as children, so they can be created without a parent.
        auto* box = named(new QGroupBox(title), name);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(0);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        // With stretch 1 the editor gets the height that the widgets under it leave free.
        column->addWidget(memo, 1);
        for (QWidget* w : under) column->addWidget(w);
        row->addLayout(column, 1);
        side->setFixedWidth(kConsolePanelWidth);
        row->addWidget(side);
        memo->highlightXml();
        return box;
    };

    Memo1 = named(new dvk::app::Memo, "Memo1");
    Panel5 = named(new dvk::app::Panel(QSize(kConsolePanelWidth, 100)), "Panel5");
    Button2 = button("Button2", QStringLiteral("Test1"));
    Panel5->place(Button2, QRect(4, 8, 33, kButtonHeight));
    Button3 = button("Button3", QStringLiteral("Test2"));
    Panel5->place(Button3, QRect(4, 40, 33, kButtonHeight));
    // The find bar is given a reference to its editor, so the editor has to exist first.
    FindBar1 = new dvk::app::FindBar(*Memo1);
    GroupBox1 = group("GroupBox1", QStringLiteral("Request"), Memo1, Panel5, {FindBar1});

    Memo2 = named(new dvk::app::Memo, "Memo2");
    Panel4 = named(new dvk::app::Panel(QSize(kConsolePanelWidth, 100)), "Panel4");
    Button1 = button("Button1", QStringLiteral("XML"));
    // Anchored on all four sides, the button grows with its panel and keeps the margins it has at
    // the design size of 41 x 100: 4 on the left, 41 - 4 - 35 = 2 on the right, 4 above and 100 -
    // 4 - 92 = 4 below.
    Panel4->place(Button1, QRect(4, 4, 35, 92), AnchorLeft | AnchorTop | AnchorRight | AnchorBottom);
    FindBar2 = new dvk::app::FindBar(*Memo2);
    ReplyStatus = named(new QLabel, "ReplyStatus");
    // Lets the user select the status text with the mouse and copy it.
    ReplyStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    GroupBox2 = group("GroupBox2", QStringLiteral("Result"), Memo2, Panel4, {FindBar2, ReplyStatus});

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    Ansi1 = named(PopupMenu1->addAction(QStringLiteral("Ansi")), "Ansi1");
    UTF81 = named(PopupMenu1->addAction(QStringLiteral("UTF-8")), "UTF81");
    // With this policy Qt emits customContextMenuRequested instead of opening the editor's
    // standard menu.
    Memo2->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget the signal's position is in viewport coordinates, hence the mapping
    // through the viewport and not through the editor itself.
    connect(Memo2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(Memo2->viewport()->mapToGlobal(at)); });
    // Needs PopupMenu1, GroupBox2 and both editors, so it cannot run any earlier.
    buildConsoleTools();

    Splitter1 = named(new QSplitter(Qt::Vertical), "Splitter1");
    Splitter1->setHandleWidth(kSplitterWidth);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(GroupBox1);
    Splitter1->addWidget(GroupBox2);
    // When the window grows, the extra height goes to the result group, and the request group
    // keeps its own.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The two heights add up to 530, more than the splitter gets in a window of 405, so QSplitter
    // adjusts them to the height it really has.
    Splitter1->setSizes({kRequestGroupHeight, kClientHeight});

    auto* fill = new QVBoxLayout(TabSheet2);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Splitter1);
}

void TForm1::buildConsoleTools()
{
    // The layout's "Ansi" and "UTF-8" stay first; the rest follows a separator.
    PopupMenu1->addSeparator();
    PrettyView1 = named(PopupMenu1->addAction(QStringLiteral("Pretty view")), "PrettyView1");
    PrettyView1->setCheckable(true);
    PrettyView1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    // Limits the keys to the widgets that hold the action and their children, so they do nothing
    // while the request editor has the focus.
    PrettyView1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    GroupBox2->addAction(PrettyView1);  // the shortcut works in the result group
    HistoryMenu = named(PopupMenu1->addMenu(QStringLiteral("History")), "HistoryMenu");
    // The history entries are rebuilt at each opening, so sends made since the last one appear;
    // clear() also deletes the old entries with their connections.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
        // A checkable action flips its mark at each trigger, even when the reply was not
        // well-formed and no view opened, so the mark is set again from the editor's state.
        PrettyView1->setChecked(Memo2->inView());
        HistoryMenu->clear();
        const auto& sent = history_->newestFirst();
        HistoryMenu->setEnabled(!sent.empty());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            QAction* item = HistoryMenu->addAction(dvk::app::historyLine(sent[i]));
            // Each entry keeps its own copy of the index into the newest-first list, the same one
            // showSent checks against the history's size.
            connect(item, &QAction::triggered, this, [this, i] { guard_.run([this, i] { showSent(i); }); });
        }
    });

    // Both actions belong to the window and not to the menu, because PopupMenu2 is deleted and
    // built again while they have to remain.
    SaveRequest1 = named(new QAction(QStringLiteral("Save request…"), this), "SaveRequest1");
    OpenRequest1 = named(new QAction(QStringLiteral("Open request…"), this), "OpenRequest1");
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Each call of createStandardContextMenu returns a new menu that the caller must delete.
        // The one from the previous opening goes here; the first time the pointer is null and
        // delete does nothing.
        delete PopupMenu2;
        PopupMenu2 = named(Memo1->createStandardContextMenu(), "PopupMenu2");
        // The flags are passed along because setParent without them would reset them and turn the
        // pop-up into an ordinary child widget. As a child of the window, the last menu is deleted
        // with it.
        PopupMenu2->setParent(this, PopupMenu2->windowFlags());
        PopupMenu2->addSeparator();
        PopupMenu2->addAction(SaveRequest1);
        PopupMenu2->addAction(OpenRequest1);
        PopupMenu2->popup(Memo1->viewport()->mapToGlobal(at));
    });

    // Ctrl+Enter on the XML tab sends, as "Καταχώρηση" does.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Qt treats Return and the keypad's Enter as different keys, so each gets its own
        // shortcut.
        auto* send = new QShortcut(keys, TabSheet2);
        send->setContext(Qt::WidgetWithChildrenShortcut);
        // Going through the button takes the same guarded path as a mouse click, and a disabled
        // button sends nothing.
        connect(send, &QShortcut::activated, this, [this] { BitBtn1->click(); });
    }
}

void TForm1::setTabOrders()
{
    // This is the order of the Tab key, independent of the order of creation. Qt can link only
    // widgets of the same window, so the panels must already be in the window's layout.
    const QList<QWidget*> order = {BitBtn3, EdUser,  EdPass,  Edit2,   DBEdit1, DBLookupComboBox1,
                                   DBEdit2, DBEdit3, DBEdit4, DBEdit5, DBEdit6, DBEdit7,
                                   Memo1,   Button2, Button3, Memo2,   Button1, BitBtn1,
                                   BitBtn2};
    // Links neighbours from front to back, starting at 1 because each call needs the entry before
    // it: 19 controls take 18 calls, the first from BitBtn3 to EdUser.
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void TForm1::nameForAssistiveTechnology()
{
    // A label names the box beside it; the boxes without one get the name a person would say.
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {Label7, EdUser},  {Label8, EdPass},  {Label2, DBLookupComboBox1}, {Label1, DBEdit1},
        {Label3, DBEdit2}, {Label4, DBEdit4}, {Label5, DBEdit6},           {Label6, DBEdit7}};
    // The label texts contain no '&', so the buddy adds no shortcut key.
    for (const auto& [label, box] : labelled) label->setBuddy(box);
    // A drop-down reports its current text as its name on this platform; give it its label's.
    DBLookupComboBox1->setAccessibleName(Label2->text());
    Edit2->setAccessibleName(QStringLiteral("Κατάσταση σύνδεσης"));
    // The labels for customer and item are already tied to the code boxes, so the name boxes
    // beside them need names of their own.
    DBEdit3->setAccessibleName(QStringLiteral("Επωνυμία πελάτη"));
    DBEdit5->setAccessibleName(QStringLiteral("Περιγραφή είδους"));
    Memo1->setAccessibleName(QStringLiteral("Αίτηση XML"));
    Memo2->setAccessibleName(QStringLiteral("Απάντηση XML"));
    PageControl1->setAccessibleName(QStringLiteral("Σελίδες"));
}

void TForm1::centreOnScreen()
{
    // A first placement by the client area alone; without a screen the window stays where it is.
    // On an available area of 1920 x 1040 at the origin, the centres (959, 519) and (224, 202) put
    // the window at (735, 317).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::showEvent(QShowEvent* event)
{
    // The frame is known only now: centre the window with it, once.
    if (!centred_) {
        // Set before the call, so neither a nested nor a later show event centres again and undoes
        // a move by the user.
        centred_ = true;
        dvk::app::centreFrameOnScreen(*this);
    }
    QWidget::showEvent(event);
}
