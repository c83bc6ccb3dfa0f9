/*
 * Keeps the chunk folder and its files owned by the user alone, using POSIX calls that never
 * follow a symbolic link. prepare makes the folder or accepts an existing one, but only after
 * isPrivateFolder approves it. chunks lists the entries whose names match the chunk pattern and
 * checks each one against the directory it already opened. newChunkPath and isChunkName share one
 * prefix and suffix, so every name made here passes the name test.
 */
#include "Recording/ContinuousChunkFolder.h"

#include "Foundation/Files/UserOwnedFile.h"
#include "Foundation/System/DataFolder.h"
#include "KestrinShared/Models/UuidText.h"

#include <QFile>

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kPrefix = "chunk_"_L1;
constexpr auto kSuffix = ".m4a"_L1;

// lstat describes a link itself, so a link to a folder fails the directory test; mask 0077 covers
// every group and other permission bit.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0077) == 0;
}

} // namespace

std::optional<QString> ContinuousChunkFolder::prepare(const QString &dataFolder)
{
    if (dataFolder.isEmpty())
        return std::nullopt;
    if (DataFolder::makePrivate(dataFolder))
        return std::nullopt;
    // Private from its first moment; one found open to others, a link or
    // another user's is not used.
    const QString folder = dataFolder + u'/' + QLatin1StringView(folderName);
    // An existing folder (EEXIST) is accepted here and then judged by the check that follows.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(folder))
        return std::nullopt;
    return folder;
}

QString ContinuousChunkFolder::newChunkPath(const QString &folder)
{
    return folder + u'/' + kPrefix + makeUpperCaseUuid() + kSuffix;
}

bool ContinuousChunkFolder::isChunkName(const QString &name)
{
    // The prefix ends in an underscore and the suffix starts with a dot, so they cannot overlap
    // and the slice leaves just the middle for the UUID test.
    return name.startsWith(kPrefix) && name.endsWith(kSuffix) && isUuidText(name.sliced(kPrefix.size()).chopped(kSuffix.size()));
}

QList<ContinuousChunkFolder::Chunk> ContinuousChunkFolder::chunks(const QString &folder)
{
    QList<Chunk> found;
    if (!isPrivateFolder(folder))
        return found;
    // O_NOFOLLOW refuses a link even if one replaced the folder after the check above.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return found;
    // On success the DIR stream owns fd and closedir closes it; only on failure is fd closed by
    // hand.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return found;
    }
    while (const dirent *item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (!isChunkName(name))
            continue;
        struct stat info {};
        // Stat runs relative to the opened directory and does not follow links, so the file
        // checked is the one listed; "." and ".." already failed the name test.
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::getuid())
            continue;
        found.append({folder + u'/' + name, name, QDateTime::fromSecsSinceEpoch(info.st_mtime, Qt::UTC)});
    }
    ::closedir(dir);
    return found;
}

bool ContinuousChunkFolder::removeChunk(const QString &path)
{
    // Only a path that UserOwnedFile::isRegularFile accepts is unlinked.
    return UserOwnedFile::isRegularFile(path) && ::unlink(QFile::encodeName(path).constData()) == 0;
}
