#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// What is known of each chunk in the continuous recorder's folder, kept in
// its "chunks.json" so a chunk that waits survives a restart with its
// times: when it began and ended, the account it was recorded for, how
// often its upload failed, and whether the store gave an answer that rules
// out sending it again.
class ContinuousChunkIndex
{
public:
    static constexpr auto fileName = "chunks.json";
    // Where an index too large to be one of ours is kept aside.
    static constexpr auto setAsideName = "chunks.json.too-large";
    // A day of one-second chunks makes some 86,400 entries, about 15 MB.
    static constexpr qint64 maxFileBytes = qint64(32) << 20;

    struct Entry
    {
        QDateTime start;
        // Invalid while the chunk is recorded (or when a crash cut it short).
        QDateTime end;
        int attempts = 0;
        // Not to be sent again; the age cap removes it.
        bool final = false;
        // The account signed in when it was recorded; empty: none is known,
        // and it is never sent.
        QString userId;
    };

    // Whatever is not an index (missing, damaged) reads as empty.
    static QHash<QString, Entry> fromJson(const QByteArray &json);
    static QByteArray toJson(const QHash<QString, Entry> &entries);

    // The index read from `folder`, never through a link. One over
    // maxFileBytes is not read: it is moved to setAsideName, logged, and
    // `setAside` says so; the index then starts empty.
    static QHash<QString, Entry> read(const QString &folder, bool *setAside = nullptr);
    // Writes it atomically as a 0600 file; the reason when that failed.
    static std::optional<QString> write(const QString &folder, const QByteArray &json);
};
