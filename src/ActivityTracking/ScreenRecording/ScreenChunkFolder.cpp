#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"

#include "KestrinShared/Models/UuidText.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr auto kChunkPrefix = "screen_"_L1;
constexpr auto kChunkSuffix = ".mp4"_L1;

// A folder of the user's, not a link, that only the user may open.
bool isPrivateFolder(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 0777) == 0700;
}

// `path` made 0700 when missing; whether it is a private folder then.
bool makePrivateFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return isPrivateFolder(path);
}

struct Entry
{
    QString path;
    bool unfinished = false;
    qint64 size = 0;
    qint64 modified = 0;
};

// The folder's chunk files (regular files of the user's, by lstat), read
// through the folder's own descriptor opened without following a link.
QList<Entry> chunkEntries(const QString &folder)
{
    QList<Entry> entries;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return entries;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent *item = ::readdir(dir)) {
        const QString name = QFile::decodeName(item->d_name);
        if (!name.startsWith(kChunkPrefix))
            continue;
        const bool unfinished = name.endsWith(kChunkSuffix + QLatin1StringView(ScreenChunkFolder::unfinishedSuffix));
        if (!unfinished && !name.endsWith(kChunkSuffix))
            continue;
        struct stat info {};
        if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::getuid())
            continue;
        entries.append({folder + u'/' + name, unfinished, qint64(info.st_size), qint64(info.st_mtime)});
    }
    ::closedir(dir);
    return entries;
}

bool removeFile(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

} // namespace

std::optional<QString> ScreenChunkFolder::prepare(const QString &tempRoot, const QString &cacheRoot)
{
    const QString temp = tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
    const QString kestrinInTemp = temp + u"/Kestrin"_s;
    if (makePrivateFolder(kestrinInTemp) && makePrivateFolder(kestrinInTemp + u"/ScreenRecording"_s))
        return kestrinInTemp + u"/ScreenRecording"_s;

    const QString cache =
        cacheRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) : cacheRoot;
    if (cache.isEmpty() || !QDir().mkpath(cache))
        return std::nullopt;
    const QString kestrinInCache = cache + u"/Kestrin"_s;
    if (makePrivateFolder(kestrinInCache) && makePrivateFolder(kestrinInCache + u"/ScreenRecording"_s))
        return kestrinInCache + u"/ScreenRecording"_s;
    return std::nullopt;
}

QString ScreenChunkFolder::newChunkPath(const QString &folder)
{
    return folder + u'/' + kChunkPrefix + makeUpperCaseUuid() + kChunkSuffix + QLatin1StringView(unfinishedSuffix);
}

QString ScreenChunkFolder::finishedPath(const QString &unfinishedPath)
{
    const QLatin1StringView suffix(unfinishedSuffix);
    return unfinishedPath.endsWith(suffix) ? unfinishedPath.chopped(suffix.size()) : unfinishedPath;
}

ScreenChunkFolder::Pruned ScreenChunkFolder::prune(const QString &folder, const QDateTime &now, bool removeUnfinished,
                                                   const QStringList &keep)
{
    Pruned pruned;
    const qint64 oldest = now.toSecsSinceEpoch() - maxAgeSeconds;
    QList<Entry> left;
    for (const Entry &entry : chunkEntries(folder)) {
        if (keep.contains(entry.path) || (entry.unfinished && !removeUnfinished)) {
            left.append(entry);
        } else if (entry.unfinished) {
            pruned.unfinished += removeFile(entry.path) ? 1 : 0;
        } else if (entry.modified < oldest) {
            pruned.expired += removeFile(entry.path) ? 1 : 0;
        } else {
            left.append(entry);
        }
    }
    std::sort(left.begin(), left.end(), [](const Entry &a, const Entry &b) { return a.modified < b.modified; });
    qint64 total = 0;
    for (const Entry &entry : left)
        total += entry.size;
    for (const Entry &entry : left) {
        if (total < maxTotalBytes)
            break;
        // A chunk still being written is never taken from under its writer.
        if (entry.unfinished || keep.contains(entry.path) || !removeFile(entry.path))
            continue;
        total -= entry.size;
        ++pruned.overSize;
    }
    return pruned;
}

QList<ScreenChunkFolder::Chunk> ScreenChunkFolder::finishedChunks(const QString &folder)
{
    QList<Entry> entries = chunkEntries(folder);
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.modified < b.modified; });
    QList<Chunk> chunks;
    for (const Entry &entry : entries) {
        if (!entry.unfinished)
            chunks.append({entry.path, QDateTime::fromSecsSinceEpoch(entry.modified, Qt::UTC), entry.size});
    }
    return chunks;
}
