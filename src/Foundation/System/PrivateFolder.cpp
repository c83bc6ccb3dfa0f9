/*
 * Creates a folder with mode 0700, making missing parents first, and checks whatever already sits
 * at the path. lstat() is used throughout, so a symbolic link in place is seen as itself and
 * refused as not a folder rather than followed.
 */
#include "Foundation/System/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> PrivateFolder::make(const QString &path)
{
    // A relative path is resolved against the current directory.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray native = QFile::encodeName(absolute);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0) {
        if (errno != ENOENT)
            return systemError(errno);
        if (!QDir().mkpath(QFileInfo(absolute).path()))
            return QStringLiteral("Cannot create the folder above %1").arg(absolute);
        // EEXIST is accepted; the lstat() below still checks what appeared there.
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return systemError(errno);
        if (::lstat(native.constData(), &status) != 0)
            return systemError(errno);
    }
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(absolute);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(absolute);
    // chmod only runs when group or other bits are set, so a folder already at 0700 is left as it
    // is. System errors are returned without the path.
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::chmod(native.constData(), S_IRWXU) != 0)
        return systemError(errno);
    return std::nullopt;
}
