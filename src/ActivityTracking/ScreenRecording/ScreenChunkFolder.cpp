#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"

#include "KestrinShared/Models/UuidText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
constexpr qsizetype kOwnerKeyLength = 32;

bool isOwnerKey(QStringView text)
{
    return text.size() == kOwnerKeyLength
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() || (c >= u'a' && c <= u'f'); });
}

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

// The ownerKey in a chunk's file name: "screen_<owner>_<UUID>.mp4[.part]".
QString ownerInName(const QString &name)
{
    const QStringView rest = QStringView(name).sliced(kChunkPrefix.size());
    if (rest.size() <= kOwnerKeyLength || rest.at(kOwnerKeyLength) != u'_' || !isOwnerKey(rest.first(kOwnerKeyLength)))
        return {};
    return rest.first(kOwnerKeyLength).toString();
}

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

QStringList ScreenChunkFolder::existing(const QString &tempRoot, const QString &cacheRoot)
{
    const QString temp = tempRoot.isEmpty() ? QDir::tempPath() : tempRoot;
    const QString cache =
        cacheRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) : cacheRoot;
    QStringList folders;
    for (const QString &root : {temp, cache}) {
        const QString kestrin = root + u"/Kestrin"_s;
        if (!root.isEmpty() && isPrivateFolder(kestrin) && isPrivateFolder(kestrin + u"/ScreenRecording"_s))
            folders.append(kestrin + u"/ScreenRecording"_s);
    }
    return folders;
}

QString ScreenChunkFolder::ownerKey(const QString &userId)
{
    if (userId.isEmpty())
        return {};
    return QString::fromLatin1(
        QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256).toHex().left(kOwnerKeyLength));
}

QString ScreenChunkFolder::ownerOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith(kChunkPrefix) ? ownerInName(name) : QString();
}

QString ScreenChunkFolder::newChunkPath(const QString &folder, const QString &owner)
{
    const QString ownerPart = owner.isEmpty() ? QString() : owner + u'_';
    return folder + u'/' + kChunkPrefix + ownerPart + makeUpperCaseUuid() + kChunkSuffix
           + QLatin1StringView(unfinishedSuffix);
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
            chunks.append({entry.path, QDateTime::fromSecsSinceEpoch(entry.modified, Qt::UTC), entry.size,
                           ownerOf(entry.path)});
    }
    return chunks;
}

int ScreenChunkFolder::removeUnowned(const QString &folder)
{
    int removed = 0;
    for (const Entry &entry : chunkEntries(folder)) {
        if (!entry.unfinished && ownerOf(entry.path).isEmpty() && removeFile(entry.path))
            ++removed;
    }
    return removed;
}

int ScreenChunkFolder::removeChunksOf(const QString &folder, const QString &owner)
{
    if (owner.isEmpty())
        return 0;
    int removed = 0;
    for (const Entry &entry : chunkEntries(folder)) {
        if (ownerOf(entry.path) == owner && removeFile(entry.path))
            ++removed;
    }
    return removed;
}
