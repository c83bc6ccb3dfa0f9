#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The folder the screen recorder's chunk files wait in until they are
// uploaded: "<temp>/Kestrin/ScreenRecording" when "<temp>/Kestrin" is a
// real folder of the user's that only the user may open (made so when
// missing), else "Kestrin/ScreenRecording" in the user's cache folder.
// A chunk is written as "screen_<owner>_<UUID>.mp4.part" and renamed
// without the ".part" once its file is complete, so a chunk cut short by a
// crash is told apart. <owner> (ownerKey) stands for the account it was
// recorded for, made from the account's id so that nothing a server said
// ever becomes part of a path; a chunk without one ("screen_<UUID>.mp4",
// left by an earlier version) belongs to nobody. Nothing here follows a
// symbolic link, and only regular files of the user's are ever removed.
// Blocking file work: call off the GUI thread.
class ScreenChunkFolder
{
public:
    static constexpr qint64 maxAgeSeconds = 24 * 60 * 60;
    static constexpr qint64 maxTotalBytes = qint64(1) << 30;
    static constexpr auto unfinishedSuffix = ".part";

    // What a prune removed.
    struct Pruned
    {
        int unfinished = 0;
        int expired = 0;
        int overSize = 0;
    };

    // A finished chunk waiting in the folder.
    struct Chunk
    {
        QString path;
        QDateTime modified;
        qint64 size = 0;
        // Its ownerKey; empty: it names no account.
        QString owner;
    };

    // The folder to use under `tempRoot` and `cacheRoot` (the system's own
    // when empty), created 0700; nothing when neither can be made.
    static std::optional<QString> prepare(const QString &tempRoot = {}, const QString &cacheRoot = {});

    // The folders prepare() may have made under the same roots that are
    // there now and private to the user; none is made.
    static QStringList existing(const QString &tempRoot = {}, const QString &cacheRoot = {});

    // What a chunk's name keeps of the account `userId`: 32 hex digits of its
    // SHA-256; empty for no account.
    static QString ownerKey(const QString &userId);
    // The ownerKey in a chunk's path; empty when it names none.
    static QString ownerOf(const QString &path);

    // The path a new chunk of the account with `owner` (an ownerKey) is
    // written to, and the one it is renamed to.
    static QString newChunkPath(const QString &folder, const QString &owner);
    static QString finishedPath(const QString &unfinishedPath);

    // Removes the unfinished chunks (when `removeUnfinished`; otherwise they
    // are being written and stay), the finished chunks modified before
    // `now` - maxAgeSeconds, then the oldest finished ones until all take
    // less than maxTotalBytes. `keep` is never touched.
    static Pruned prune(const QString &folder, const QDateTime &now, bool removeUnfinished,
                        const QStringList &keep = {});

    // The finished chunks, oldest first.
    static QList<Chunk> finishedChunks(const QString &folder);

    // Removes the finished chunks that name no account; the number removed.
    static int removeUnowned(const QString &folder);
    // Removes every chunk, finished or not, of the account with `owner`
    // (an ownerKey, not empty); the number removed.
    static int removeChunksOf(const QString &folder, const QString &owner);

};
