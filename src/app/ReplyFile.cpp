#include "app/ReplyFile.h"

#include <QDir>
#include <QFile>

#include "app/AnsiText.h"
#include "text/Error.h"

namespace dvk::app {

void writeFileBytes(const QString& path, std::string_view bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(ErrorKind::Io, "Cannot create file " + toAnsi(QDir::toNativeSeparators(path)));
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(bytes.data(), size) != size || !file.flush())
        throw Error(ErrorKind::Io, "Stream write error");
    file.close();
    if (file.error() != QFileDevice::NoError) throw Error(ErrorKind::Io, "Stream write error");
}

}  // namespace dvk::app
