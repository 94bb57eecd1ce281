#pragma once
// The real main window over a scripted client library, a recording desktop and a scripted
// picker, so tests drive it headless and see every call and every box.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "TableFixtures.h"
#include "WindowSetup.h"
#include "app/Desktop.h"
#include "app/FMain.h"
#include "app/Lookups.h"
#include "channel/ClientLibrary.h"
#include "text/FormatSettings.h"
#include "text/Utf.h"

namespace dvk::app::testing {

// Replies are taken from the front of their queue; an empty queue answers with a fixed reply.
class FakeLibrary final : public channel::ClientLibrary {
public:
    struct Query {
        int32_t connection;
        std::string sql, user, password;
    };

    int32_t handle = 41;    // what connect returns; 0 = not available
    std::string errorCode;  // what lastErrorCode answers after every call
    std::deque<std::function<Variant()>> executeReplies;
    std::deque<std::function<Variant()>> queryReplies;
    std::function<void()> onDisconnect;  // may throw

    int connects = 0;
    std::vector<std::pair<std::string, int32_t>> connectArgs;  // server name, port
    std::vector<int32_t> disconnects;
    std::vector<int32_t> executeHandles;
    std::vector<std::string> documents;
    std::vector<Query> queries;

    int calls() const
    {
        return connects + static_cast<int>(disconnects.size() + documents.size() + queries.size());
    }

    int32_t connect(const std::string& server, int32_t port) override
    {
        ++connects;
        connectArgs.emplace_back(server, port);
        return handle;
    }
    void disconnect(int32_t connection) override
    {
        disconnects.push_back(connection);
        if (onDisconnect) onDisconnect();
    }
    Variant executeXml(int32_t connection, const std::string& document) override
    {
        executeHandles.push_back(connection);
        documents.push_back(document);
        return next(executeReplies, "<REPLY/>");
    }
    Variant getQueryData(int32_t connection, const std::string& sql, const std::string& user,
                         const std::string& password) override
    {
        queries.push_back({connection, sql, user, password});
        return next(queryReplies, "");
    }
    std::string lastErrorCode() override { return errorCode; }
    // Of the queries, how many were asked for as text (the lookups' road).
    int textQueries = 0;
    text::LargeText getQueryText(int32_t connection, const std::string& sql, const std::string& user,
                                 const std::string& password, channel::ReplyForm form) override
    {
        ++textQueries;
        return ClientLibrary::getQueryText(connection, sql, user, password, form);
    }

private:
    static Variant next(std::deque<std::function<Variant()>>& replies, const char* fallback)
    {
        if (replies.empty()) return Variant::ansi(fallback);
        const auto reply = std::move(replies.front());
        replies.pop_front();
        return reply();
    }
};

// A reply as the real library hands it over: UTF-16 text of what the server wrote in UTF-8.
inline std::function<Variant()> serverReply(const std::string& utf8)
{
    return [utf8] { return Variant::wide(text::utf8ToUtf16(utf8)); };
}
inline std::function<Variant()> nullReply()
{
    return [] { return Variant::null(); };
}

class RecordingDesktop final : public Desktop {
public:
    struct Box {
        QString caption, message;
    };
    std::vector<Box> errors;
    std::vector<Box> messages;
    std::vector<QString> opened;
    std::vector<QString> questions;
    bool answerOk = true;
    int beeps = 0;

    void errorBox(QWidget*, const QString& caption, const QString& message) override
    {
        errors.push_back({caption, message});
    }
    void messageBox(const QString& caption, const QString& message) override
    {
        messages.push_back({caption, message});
    }
    bool askOkCancel(QWidget*, const QString& question) override
    {
        questions.push_back(question);
        return answerOk;
    }
    void beep() override { ++beeps; }
    void openFile(const QString& path) override { opened.push_back(path); }
    QString chosenFile;  // what the file dialogs answer
    std::vector<QString> fileQuestions;
    QString chooseFileToSave(QWidget*, const QString& caption) override
    {
        fileQuestions.push_back(caption);
        return chosenFile;
    }
    QString chooseFileToOpen(QWidget*, const QString& caption) override
    {
        fileQuestions.push_back(caption);
        return chosenFile;
    }
};

// Answers every picker with the row chosen by `choose` (or Cancel when it returns false).
class ScriptedPicker final : public PickerRunner {
public:
    std::function<bool(TSelFRM&)> choose = [](TSelFRM&) { return false; };
    int runs = 0;
    bool run(TSelFRM& picker) override
    {
        ++runs;
        return choose(picker);
    }
};

inline const char* kLoginReply = R"(<VLQREPLY><GENPARAMS CURRENTCOMPANYID="12" USER="demo"/></VLQREPLY>)";

inline std::string seriesPacket()
{
    return packetXml({{"CODEID", clientdata::FieldType::Int32},
                      {"CODE", clientdata::FieldType::String, 10},
                      {"DESCR", clientdata::FieldType::String, 40}},
                     {{"5", "ΤΔΑ", "Τιμολόγιο - Δελτίο αποστολής"}, {"9", "ΑΠΛ", "Απόδειξη λιανικής"}});
}

// 2026-03-14, the date every window of these tests sees as today.
inline text::DateTime fixedToday()
{
    return *text::DateTime::fromParts(2026, 3, 14);
}

struct WindowHarness {
    FakeLibrary library;
    RecordingDesktop desktop;
    ScriptedPicker pickers;
    std::unique_ptr<TForm1> form;

    explicit WindowHarness(text::FormatSettings formats = text::FormatSettings::invariant(),
                           QString programFolder = QString())
    {
        form = makeWindow(library, desktop, pickers, programFolder, formats, fixedToday);
    }

    // Shows the window and makes it the active one, so focus changes reach its boxes.
    void showActive()
    {
        form->show();
        QApplication::setActiveWindow(form.get());
        form->activateWindow();
    }

    // Scripts a good login reply and series list, and presses the connect button.
    void logIn(const QString& user = QStringLiteral("demo"), const QString& password = QStringLiteral("demo"))
    {
        library.executeReplies.push_back(serverReply(kLoginReply));
        library.queryReplies.push_back(serverReply(seriesPacket()));
        testing::logIn(*form, user, password);
    }
};

}  // namespace dvk::app::testing
