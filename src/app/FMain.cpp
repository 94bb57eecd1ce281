/*
 * Turns the window's buttons and menu items into library calls and moves text between the tables,
 * the two editors and the send history. connectHandlers routes the signals through guard_, which
 * is where an exception from a handler ends up. The login stores the connection and company id
 * that sending and the lookups use later. A send takes its request from Memo1, puts the masked
 * password back, and shows the reply in Memo2; noteSend then writes the status line and the
 * history entry.
 */
#include "app/FMain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <optional>
#include <utility>

#include "app/AnsiText.h"
#include "app/Desktop.h"
#include "app/ErrorBox.h"
#include "app/Lookups.h"
#include "app/PasswordMask.h"
#include "app/ReplyFile.h"
#include "app/SendHistory.h"
#include "app/WaitingLibrary.h"
#include "app/widgets/Memo.h"
#include "channel/Commands.h"
#include "channel/PrettyXml.h"
#include "channel/Replies.h"
#include "clientdata/packet/DataPacket.h"
#include "text/Error.h"
#include "text/Utf.h"

namespace {

constexpr int32_t kPort = 8444;
// The two indexes follow the order in which buildDataTab and buildXmlTab add their tabs.
constexpr int kDataTab = 0;
constexpr int kXmlTab = 1;
constexpr std::string_view kSeriesQuery =
    "SELECT DISTINCT S.CODEID,S.CODE,S.DESCR FROM DOCSERIES S, FINCUSTDOCTYPE T WHERE S.COMID=%d "
    "AND S.DOMAINTYPE=2 AND S.DOCTYPEID=T.CODEID AND T.TNACODE=7 ORDER BY S.CODEID";

// Replaces the first "%d" only: with id 7, "S.COMID=%d" becomes "S.COMID=7". A query without the
// mark comes back unchanged.
std::string withCompanyId(std::string_view query, int32_t companyId)
{
    std::string out(query);
    const size_t at = out.find("%d");
    if (at != std::string::npos) out.replace(at, 2, std::to_string(companyId));
    return out;
}

}  // namespace

TForm1::TForm1(const dvk::app::Environment& env, QWidget* parent)
    : QWidget(parent),
      FT("FT", env.formats),
      FL("FL", env.formats),
      ClientDataSet3("ClientDataSet3", env.formats),
      library_(std::make_unique<dvk::app::WaitingLibrary>(env.library, this, env.waitBoxAfterMs)),
      desktop_(env.desktop),
      pickers_(env.pickers),
      today_(env.today),
      programFolder_(env.programFolder),
      title_(env.title),
      guard_(env.desktop, this, env.title),
      history_(std::make_unique<dvk::app::SendHistory>(env.historyLimit))
{
    for (auto* table : {&FT, &FL, &ClientDataSet3}) table->setClock(today_);
    // The controls have to be built before connectHandlers, which passes their pointers to
    // connect. FormCreate opens the tables last, when fields, boxes and handlers are in place.
    declareFields();
    buildLayout();
    connectHandlers();
    guard_.run([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    guard_.run([this] { FormDestroy(); });
    // The bound boxes observe the tables, which are members and go first otherwise.
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // The list holds direct children only, because each of them deletes its own descendants; a
    // deeper list would lead to deleting those twice.
    qDeleteAll(children);
}

void TForm1::connectHandlers()
{
    // The handler is captured by value, since wire's parameters are gone when the signal fires.
    // The lambda takes no arguments, so Qt drops the bool that clicked and triggered carry.
    auto wire = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { guard_.run([this, handler] { (this->*handler)(); }); });
    };
    wire(BitBtn3, &QPushButton::clicked, &TForm1::BitBtn3Click);
    wire(BitBtn1, &QPushButton::clicked, &TForm1::BitBtn1Click);
    wire(BitBtn2, &QPushButton::clicked, &TForm1::BitBtn2Click);
    wire(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
    wire(SpeedButton2, &QToolButton::clicked, &TForm1::SpeedButton2Click);
    wire(Button1, &QPushButton::clicked, &TForm1::Button1Click);
    wire(Button2, &QPushButton::clicked, &TForm1::Button2Click);
    wire(Button3, &QPushButton::clicked, &TForm1::Button3Click);
    wire(Ansi1, &QAction::triggered, &TForm1::Ansi1Click);
    wire(UTF81, &QAction::triggered, &TForm1::UTF81Click);
    wire(PrettyView1, &QAction::triggered, &TForm1::PrettyView1Click);
    wire(SaveRequest1, &QAction::triggered, &TForm1::SaveRequest1Click);
    wire(OpenRequest1, &QAction::triggered, &TForm1::OpenRequest1Click);
}

std::string TForm1::userText() const
{
    return dvk::app::toAnsi(EdUser->text());
}

std::string TForm1::passwordText() const
{
    return dvk::app::toAnsi(EdPass->text());
}

void TForm1::FormCreate()
{
    FT.open();
    FL.open();
}

void TForm1::FormDestroy()
{
    // Zeroed first, so a failing close is never tried a second time.
    const int32_t open = std::exchange(FConnection, 0);
    // 0 stands for no connection, so a window that never logged in makes no call here.
    if (open != 0) library_->disconnect(open);
}

// Logs in with two requests in a fixed order: the first reply yields the company id, which the
// series query then needs. The series end up in ClientDataSet3, the source of the drop-down on the
// data tab.
void TForm1::BitBtn3Click()
{
    Edit2->setText(QString());
    FConnection = library_->connect(std::string(), kPort);
    if (FConnection == 0) {
        desktop_.messageBox(title_, QStringLiteral("Το VELQUORA δεν είναι διαθέσιμο"));
        return;
    }
    try {
        const std::string user = userText();
        const std::string password = passwordText();
        const std::string login = dvk::channel::buildGenParamsCommand(user, password);
        const std::string reply = dvk::channel::replyToText(library_->executeXml(FConnection, login));
        FCompanyId = dvk::channel::extractCompanyId(reply);
        const std::string sql = withCompanyId(kSeriesQuery, FCompanyId);
        const std::string series =
            dvk::channel::replyToTextLenient(library_->getQueryData(FConnection, sql, user, password));
        // Checked before loading, so that a throw here leaves ClientDataSet3 as it was.
        dvk::channel::checkReply(series);
        dvk::clientdata::packet::loadFromPacket(ClientDataSet3, series);
        // From here on the button cannot start another login that would overwrite the open
        // connection in FConnection.
        BitBtn3->setEnabled(false);
        FT.edit();
        FTFTRDATE->setDateTime(dvk::text::DateTime{today_().days, 0});
    } catch (...) {
        // No connection is open any more: the user must be able to try again.
        BitBtn3->setEnabled(true);
        // Zeroed before the call, so the destructor does not disconnect a second time even if this
        // attempt throws.
        const int32_t open = std::exchange(FConnection, 0);
        try {
            library_->disconnect(open);
        } catch (...) {
            // The login's own error is the one the user needs to see.
        }
        // The exception goes on to the caller, so the success text below is not reached and Edit2
        // stays empty.
        throw;
    }
    Edit2->setText(QStringLiteral("Connection successfull"));
}

void TForm1::BitBtn2Click()
{
    close();
}

// Builds the command from the current field values with the real password in it; showRequest masks
// that for display, and BitBtn1Click puts it back when sending.
void TForm1::BuildInsertRequest()
{
    dvk::channel::InsertValues values;
    values.user = userText();
    values.password = passwordText();
    values.seriesId = static_cast<int32_t>(FTDSRID->asInteger());
    values.documentDate = FTFTRDATE->asString();
    values.customerId = static_cast<int32_t>(FTCUSID->asInteger());
    values.itemId = static_cast<int32_t>(FLITEID->asInteger());
    values.quantity = FLPRIMARYQTY->asString();
    values.price = FLPRICE->asString();
    showRequest(dvk::channel::buildInsertCommand(values));
}

void TForm1::showRequest(const std::string& command)
{
    Memo1->setText(dvk::app::maskPassword(command));
}

void TForm1::BitBtn1Click()
{
    // On the data tab the request is built anew and replaces whatever Memo1 held. On the XML tab
    // Memo1 is sent as it stands, hand edits included.
    if (PageControl1->currentIndex() == kDataTab) BuildInsertRequest();
    dvk::app::SendRecord record;
    record.sent = QDateTime::currentDateTime();
    // Taken before unmaskPassword runs, so the history gets the text as the editor shows it.
    record.request = Memo1->text();
    const std::string request =
        dvk::app::unmaskPassword(record.request, dvk::channel::escapeAttribute(passwordText()));
    // Converted after the password is back in: it is ANSI text like the rest and has to be
    // converted along with it.
    const std::string document = dvk::text::consoleAnsiToUtf8(request);
    QElapsedTimer clock;
    clock.start();
    std::string shown;
    try {
        const dvk::Variant reply = library_->executeXml(FConnection, document);
        // Read before the reply is converted to text, so the time covers the library call alone.
        record.milliseconds = clock.elapsed();
        record.code = library_->lastErrorCode();
        record.failed = library_->lastErrorKind() != 0;
        // The reply as the editor would read it back once shown, in its UTF-8 form when it is
        // XML: put into the editor once, not twice.
        shown = dvk::app::Memo::normaliseLineBreaks(dvk::channel::replyToText(reply));
    } catch (const std::exception& e) {
        record.milliseconds = clock.elapsed();
        record.failed = true;
        record.detail = dvk::app::fromAnsi(e.what());
        // The failed send is noted before the exception leaves. Memo2 and the current tab stay as
        // they were.
        noteSend(std::move(record));
        throw;
    }
    if (!shown.empty() && shown.front() == '<') shown = dvk::text::consoleAnsiToUtf8(shown);
    // Tested while record.failed still holds the library's verdict, so a failure that came with an
    // XML reply keeps that reply as its detail although the flag is cleared next.
    if (record.failed || !record.code.empty() || (!shown.empty() && shown.front() != '<'))
        record.detail = dvk::app::fromAnsi(shown);
    // A reply starting with '<' counts as an answer. With a non-zero error kind, "<r/>" ends as
    // not failed, while an empty reply or plain text stays failed.
    record.failed = record.failed && (shown.empty() || shown.front() != '<');
    record.reply = shown;
    PageControl1->setCurrentIndex(kXmlTab);
    Memo2->setText(shown);
    noteSend(std::move(record));
}

void TForm1::noteSend(dvk::app::SendRecord record)
{
    // The status line comes first, because the next statement moves the record away.
    ReplyStatus->setText(dvk::app::statusLine(record));
    history_->add(std::move(record));
}

void TForm1::showSent(std::size_t newestFirstIndex)
{
    const auto& sent = history_->newestFirst();
    // The history may hold fewer sends than the index asks for; the editors are then left alone.
    if (newestFirstIndex >= sent.size()) return;
    const dvk::app::SendRecord& record = sent[newestFirstIndex];
    Memo1->setText(record.request);
    // A failed send without a reply leaves the result editor unchanged, whereas a successful one
    // with an empty reply clears it.
    if (!record.failed || !record.reply.empty()) Memo2->setText(record.reply);
    ReplyStatus->setText(dvk::app::statusLine(record));
}

void TForm1::PrettyView1Click()
{
    // The editor's own state decides the direction of the toggle, not the action's check mark.
    if (Memo2->inView()) {
        Memo2->leaveView();
        return;
    }
    const dvk::channel::PrettyXml pretty = dvk::channel::prettyXml(Memo2->text());
    if (!pretty.wellFormed) {
        // The reply stays as it is: never mended, only placed.
        ReplyStatus->setText(QStringLiteral("not well-formed XML: ") + dvk::app::fromAnsi(pretty.error));
        desktop_.beep();
        return;
    }
    QString view = dvk::app::fromAnsi(pretty.text);
    view.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo2->showView(view);
}

void TForm1::SaveRequest1Click()
{
    const QString path = desktop_.chooseFileToSave(this, QStringLiteral("Save request"));
    if (path.isEmpty()) return;
    // Written without unmaskPassword, so a masked password stays masked in the file.
    dvk::app::writeFileBytes(path, Memo1->text());
}

void TForm1::OpenRequest1Click()
{
    const QString path = desktop_.chooseFileToOpen(this, QStringLiteral("Open request"));
    if (path.isEmpty()) return;
    // A request is a command document: anything far larger is no request.
    constexpr qint64 kLargestRequest = qint64{64} << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw dvk::Error(dvk::ErrorKind::Io, "Cannot open file " + dvk::app::toAnsi(path));
    if (file.size() > kLargestRequest)
        throw dvk::Error(dvk::ErrorKind::Io, "The file " + dvk::app::toAnsi(path) + " is larger than 64 MiB");
    // Asks for 67108865 bytes, one above the limit of 67108864, so a file that grew after the size
    // check, or whose size was not known, is still caught.
    const QByteArray bytes = file.read(kLargestRequest + 1);
    if (bytes.size() > kLargestRequest || file.error() != QFileDevice::NoError)
        throw dvk::Error(dvk::ErrorKind::Io, "Cannot read file " + dvk::app::toAnsi(path));
    // The length is passed explicitly, so a zero byte in the file does not end the view early.
    Memo1->setText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void TForm1::SpeedButton1Click()
{
    // User and password are read from the boxes at each click, not remembered from the login.
    const dvk::app::LookupSource source{*library_, FConnection, FCompanyId, userText(), passwordText()};
    dvk::app::lookupCustomer(this, source, FT, pickers_);
}

void TForm1::SpeedButton2Click()
{
    const dvk::app::LookupSource source{*library_, FConnection, FCompanyId, userText(), passwordText()};
    dvk::app::lookupItem(this, source, FL, pickers_);
}

void TForm1::Button2Click()
{
    // Only fills the request editor; nothing is sent until BitBtn1 is clicked.
    showRequest(dvk::channel::buildNewRecCommand(userText(), passwordText()));
}

void TForm1::Button3Click()
{
    showRequest(dvk::channel::buildGenParamsCommand(userText(), passwordText()));
}

void TForm1::Ansi1Click()
{
    // Text that is not UTF-8 would come back empty and the reply would be lost: keep it.
    const std::optional<std::string> ansi = dvk::text::consoleUtf8ToAnsi(Memo2->text());
    if (!ansi) {
        desktop_.beep();
        return;
    }
    Memo2->setText(*ansi);
}

void TForm1::UTF81Click()
{
    // Applied to the text as it stands, so a second click converts the already converted text
    // again.
    Memo2->setText(dvk::text::consoleAnsiToUtf8(Memo2->text()));
}

void TForm1::Button1Click()
{
    const QString path = dvk::app::replyFilePath(programFolder_);
    // Written before it is opened: if writing throws, no file is opened.
    dvk::app::writeFileBytes(path, Memo2->text());
    desktop_.openFile(path);
}
