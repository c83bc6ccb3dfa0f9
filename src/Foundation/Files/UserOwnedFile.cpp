/*
 * lstat examines a link itself, so a link fails S_ISREG; the owner must equal getuid().
 */
#include "Foundation/Files/UserOwnedFile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

bool UserOwnedFile::isRegularFile(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)
           && info.st_uid == ::getuid();
}
