#pragma once
// The main window: login, the document records with their bound boxes, the send action and
// the request console. Handlers delegate to channel/ for commands and replies.
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/HandlerGuard.h"
#include "clientdata/ClientDataSet.h"
#include "text/DateTime.h"
#include "text/FormatSettings.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;

namespace dvk::channel {
class ClientLibrary;
}

namespace dvk::app {
class DBEdit;
class DBLookupComboBox;
class Desktop;
class FindBar;
class SendHistory;
struct SendRecord;
class Memo;
class Panel;
class PickerRunner;
class WaitingLibrary;

// What the window needs from outside; tests pass fakes for each.
struct Environment {
    channel::ClientLibrary& library;
    Desktop& desktop;
    PickerRunner& pickers;
    text::FormatSettings formats;
    std::function<text::DateTime()> today;
    QString programFolder;          // the executable's folder: the reply file goes there when it is writable;
                                    // empty for an installed program (the user's cache folder)
    QString title;                  // the caption of the program's message and error boxes
    std::size_t historyLimit = 50;  // sends the console's history keeps
    int waitBoxAfterMs = 1000;      // how long a library call runs before "waiting for the server…"
};
}  // namespace dvk::app

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(const dvk::app::Environment& env, QWidget* parent = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    int32_t connection() const { return FConnection; }
    int32_t companyId() const { return FCompanyId; }

    // Top panel
    dvk::app::Panel* Panel1 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* EdUser = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* EdPass = nullptr;
    QLineEdit* Edit2 = nullptr;
    // Bottom panel
    dvk::app::Panel* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    // Middle panel and its two tabs
    QFrame* Panel3 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    // Data tab
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    dvk::app::DBEdit* DBEdit1 = nullptr;
    dvk::app::DBEdit* DBEdit2 = nullptr;
    dvk::app::DBEdit* DBEdit3 = nullptr;
    dvk::app::DBEdit* DBEdit4 = nullptr;
    dvk::app::DBEdit* DBEdit5 = nullptr;
    dvk::app::DBEdit* DBEdit6 = nullptr;
    dvk::app::DBEdit* DBEdit7 = nullptr;
    dvk::app::DBLookupComboBox* DBLookupComboBox1 = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    // XML tab
    QSplitter* Splitter1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    dvk::app::Memo* Memo1 = nullptr;
    dvk::app::Memo* Memo2 = nullptr;
    dvk::app::Panel* Panel4 = nullptr;
    dvk::app::Panel* Panel5 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Ansi1 = nullptr;
    QAction* UTF81 = nullptr;
    // Console tools beyond the layout's: after a separator in the pop-up menus
    QAction* PrettyView1 = nullptr;
    QMenu* HistoryMenu = nullptr;
    QMenu* PopupMenu2 = nullptr;  // the request editor's: the editor's own items, then these
    QAction* SaveRequest1 = nullptr;
    QAction* OpenRequest1 = nullptr;
    QLabel* ReplyStatus = nullptr;  // the last send's status, under the result editor
    dvk::app::FindBar* FindBar1 = nullptr;
    dvk::app::FindBar* FindBar2 = nullptr;

    // Header, line and series tables
    dvk::clientdata::ClientDataSet FT;
    dvk::clientdata::ClientDataSet FL;
    dvk::clientdata::ClientDataSet ClientDataSet3;
    dvk::clientdata::Field* FTDSRID = nullptr;
    dvk::clientdata::Field* FTFTRDATE = nullptr;
    dvk::clientdata::Field* FTCUSID = nullptr;
    dvk::clientdata::Field* FTCUSCODE = nullptr;
    dvk::clientdata::Field* FTCUSNAME = nullptr;
    dvk::clientdata::Field* FLITEID = nullptr;
    dvk::clientdata::Field* FLITECODE = nullptr;
    dvk::clientdata::Field* FLITEDESCR = nullptr;
    dvk::clientdata::Field* FLPRIMARYQTY = nullptr;
    dvk::clientdata::Field* FLPRICE = nullptr;

public slots:
    void FormCreate();
    void FormDestroy();
    void BitBtn3Click();
    void BitBtn1Click();
    void BitBtn2Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Ansi1Click();
    void UTF81Click();
    void PrettyView1Click();
    void SaveRequest1Click();
    void OpenRequest1Click();
    // Puts a send of this run's history back into the editors.
    void showSent(std::size_t newestFirstIndex);

private:
    void declareFields();
    void buildLayout();
    void buildTopPanel();
    void buildBottomPanel();
    void buildDataTab();
    void buildXmlTab();
    void setTabOrders();
    void nameForAssistiveTechnology();
    void connectHandlers();
    void centreOnScreen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool centred_ = false;

    void BuildInsertRequest();
    std::string userText() const;
    std::string passwordText() const;
    // The request editor shows commands with the password masked.
    void showRequest(const std::string& command);
    void noteSend(dvk::app::SendRecord record);
    void buildConsoleTools();

    std::unique_ptr<dvk::app::WaitingLibrary> library_;
    dvk::app::Desktop& desktop_;
    dvk::app::PickerRunner& pickers_;
    std::function<dvk::text::DateTime()> today_;
    QString programFolder_;
    QString title_;
    dvk::app::HandlerGuard guard_;
    std::unique_ptr<dvk::app::SendHistory> history_;

    int32_t FConnection = 0;
    int32_t FCompanyId = 0;
};
