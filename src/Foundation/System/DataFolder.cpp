/*
 * Finds this user's data folder and makes sure only its owner can enter it. A missing folder is
 * created with mode 0700, and an existing one with group or other bits set is narrowed to 0700.
 * makePrivate() returns a reason on any failure and nothing on success, so a caller can refuse to
 * write there. The one repair it makes is logged as a warning.
 */
#include "Foundation/System/DataFolder.h"

#include "Foundation/Logging/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

QString DataFolder::path()
{
    // Empty when Qt knows no writable location; makePrivate() turns that into its first reason.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::optional<QString> DataFolder::makePrivate(const QString &folder)
{
    if (folder.isEmpty())
        return QStringLiteral("there is no data location for this user");
    const QByteArray name = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        // Any error other than a missing path, such as no permission on a parent, is reported and
        // not repaired.
        if (errno != ENOENT)
            return folder + QStringLiteral(": ") + systemError(errno);
        // Made private from the start: never a moment in which others may enter.
        const QString parent = QFileInfo(folder).absolutePath();
        // EEXIST is tolerated, so a folder made between the two calls still goes on to the checks
        // below.
        if (!QDir().mkpath(parent) || (::mkdir(name.constData(), S_IRWXU) != 0 && errno != EEXIST))
            return folder + QStringLiteral(": cannot create it");
        if (::stat(name.constData(), &info) != 0)
            return folder + QStringLiteral(": ") + systemError(errno);
    }
    if (!S_ISDIR(info.st_mode))
        return folder + QStringLiteral(" is not a folder");
    // Compared with the real user id of the process.
    if (info.st_uid != ::getuid())
        return folder + QStringLiteral(" belongs to another user (uid %1)").arg(info.st_uid);
    const mode_t others = info.st_mode & (S_IRWXG | S_IRWXO);
    if (others == 0)
        return std::nullopt;
    if (::chmod(name.constData(), S_IRWXU) != 0)
        return folder + QStringLiteral(" is open to other users and cannot be limited to its owner: ")
            + systemError(errno);
    // For a folder of mode 040755 the group and other bits are 055, so it is tightened, and the
    // message shows the permission bits in octal as 755.
    KLOG_WARNING(System, QStringLiteral("The data folder %1 was open to other users (mode %2); limited it to its owner")
                             .arg(folder, QString::number(info.st_mode & 07777, 8)));
    return std::nullopt;
}
