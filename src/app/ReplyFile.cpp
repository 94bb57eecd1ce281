/*
 * Picks a folder that can take the reply file and writes raw bytes to a path, turning failures to
 * open, write or close into Io errors.
 */
#include "app/ReplyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/AnsiText.h"
#include "text/Error.h"

namespace dvk::app {

QString replyFilePath(const QString& programFolder)
{
    const QFileInfo folder(programFolder);
    // The empty name is ruled out first because QDir would take it as the current directory.
    if (!programFolder.isEmpty() && folder.isDir() && folder.isWritable())
        return QDir(programFolder).filePath(QLatin1String(kReplyFileName));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // A folder that cannot be made shows up as the file that cannot be created.
    QDir().mkpath(cache);
    return QDir(cache).filePath(QLatin1String(kReplyFileName));
}

void writeFileBytes(const QString& path, std::string_view bytes)
{
    QFile file(path);
    // Opening discards the old content, so a write that fails later leaves a short file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(ErrorKind::Io, "Cannot create file " + toAnsi(QDir::toNativeSeparators(path)));
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush())
        throw Error(ErrorKind::Io, "Stream write error");
    file.close();
    // close returns nothing, so its failure can only be read from error().
    if (file.error() != QFileDevice::NoError) throw Error(ErrorKind::Io, "Stream write error");
}

}  // namespace dvk::app
