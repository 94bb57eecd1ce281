#pragma once
// What the window asks of the desktop around it: message boxes, the beep and the file
// handler. A seam, so tests answer and record instead of a user.
#include <QString>

class QWidget;

namespace dvk::app {

class Desktop {
public:
    virtual ~Desktop() = default;
    // The error box: critical icon, one OK, modal to the whole program.
    virtual void errorBox(QWidget* owner, const QString& caption, const QString& message) = 0;
    // A plain dialog: no icon, one OK that answers Enter and Escape, centred on the screen.
    virtual void messageBox(const QString& caption, const QString& message) = 0;
    // A question with OK and Cancel, modal to owner; true for OK.
    virtual bool askOkCancel(QWidget* owner, const QString& question) = 0;
    virtual void beep() = 0;
    // Hands a file to whatever the desktop opens it with; the outcome is not examined.
    virtual void openFile(const QString& path) = 0;
    // The file the user chooses to save into or to open; empty when the user cancels. A
    // desktop that cannot ask answers empty.
    virtual QString chooseFileToSave(QWidget* owner, const QString& caption) { return {}; }
    virtual QString chooseFileToOpen(QWidget* owner, const QString& caption) { return {}; }
};

class SystemDesktop final : public Desktop {
public:
    void errorBox(QWidget* owner, const QString& caption, const QString& message) override;
    void messageBox(const QString& caption, const QString& message) override;
    bool askOkCancel(QWidget* owner, const QString& question) override;
    void beep() override;
    void openFile(const QString& path) override;
    QString chooseFileToSave(QWidget* owner, const QString& caption) override;
    QString chooseFileToOpen(QWidget* owner, const QString& caption) override;
};

}  // namespace dvk::app
