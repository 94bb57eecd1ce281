/*
 * Answers each request with a stock Qt dialog or service and keeps no state between calls. The
 * boxes and file choosers return once the user has answered; beep and openFile ask nothing.
 */
#include "app/Desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace dvk::app {

void SystemDesktop::errorBox(QWidget* owner, const QString& caption, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, caption, message, QMessageBox::Ok, owner);
    // Set explicitly so that the box blocks all the program's windows, even when owner is null.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void SystemDesktop::messageBox(const QString& caption, const QString& message)
{
    // No owner: Qt centres an ownerless dialog on the screen.
    QMessageBox box(QMessageBox::NoIcon, caption, message);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool SystemDesktop::askOkCancel(QWidget* owner, const QString& question)
{
    // Cancel is the default button, so a stray Enter declines; Escape does too.
    return QMessageBox::question(owner, QStringLiteral("Confirm"), question,
                                 QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Ok;
}

void SystemDesktop::beep()
{
    QApplication::beep();
}

void SystemDesktop::openFile(const QString& path)
{
    // fromLocalFile keeps a '#' or '%' in the path from being read as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString SystemDesktop::chooseFileToSave(QWidget* owner, const QString& caption)
{
    return QFileDialog::getSaveFileName(owner, caption);
}

QString SystemDesktop::chooseFileToOpen(QWidget* owner, const QString& caption)
{
    return QFileDialog::getOpenFileName(owner, caption);
}

}  // namespace dvk::app
