/*
 * Derives a caption from the executable's path and completes a message with a full stop, judging
 * its last character by code alone.
 */
#include "app/ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace dvk::app {

QString applicationTitle(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // A name with a leading dot, such as ".demo", becomes empty here.
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    return applicationTitle(QCoreApplication::applicationFilePath());
}

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
    return message;
}

}  // namespace dvk::app
