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

    // The index read from `folder`, never through a link.
    static QHash<QString, Entry> read(const QString &folder);
    // Writes it atomically as a 0600 file; the reason when that failed.
    static std::optional<QString> write(const QString &folder, const QByteArray &json);
};
