#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The private folder the continuous recorder's chunks wait in until the
// recording store has them: "ContinuousRecording" in the program's data
// folder, 0700 and the user's own. Chunks are "chunk_<UUID>.m4a", written
// 0600. Only regular files of the user's in a real folder of the user's are
// listed or removed; a symbolic link is never followed.
class ContinuousChunkFolder
{
public:
    static constexpr auto folderName = "ContinuousRecording";

    // A chunk file waiting in the folder.
    struct Chunk
    {
        QString path;
        QString name;
        QDateTime modified;
    };

    // "<dataFolder>/ContinuousRecording", made 0700 when missing; nothing
    // when `dataFolder` is empty, or the folder is a link, another user's,
    // or open to others.
    static std::optional<QString> prepare(const QString &dataFolder);

    // A fresh "chunk_<UUID>.m4a" path in `folder`.
    static QString newChunkPath(const QString &folder);
    // Whether `name` is a chunk's file name.
    static bool isChunkName(const QString &name);

    // The chunk files in `folder`, in no particular order.
    static QList<Chunk> chunks(const QString &folder);
    // Removes `path` when it is a regular file of the user's; false otherwise.
    static bool removeChunk(const QString &path);
};
