#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The meetings directory and one meeting's folder in it. Everything made
// here is the user's alone: folders 0700, files 0600 from the moment they
// exist, and links are never followed.
class MeetingFolder
{
public:
    static inline const QString metadataFile = QStringLiteral("metadata.json");
    static inline const QString audioFile = QStringLiteral("chunk_0.m4a");
    static inline const QString rawTranscriptFile = QStringLiteral("raw_transcript.txt");
    static inline const QString transcriptFile = QStringLiteral("transcript.txt");
    static inline const QString summaryFile = QStringLiteral("summary.txt");
    static inline const QString backupFile = QStringLiteral("live_transcript_backup.txt");
    static inline const QString emergencyBackupFile = QStringLiteral("emergency_backup.txt");
    static inline const QString pendingFile = QStringLiteral(".pending.json");

    // "Kestrin/Meetings" in the home folder, where the meetings list reads.
    static QString defaultRoot();

    // Makes `root` private (0700) and a new folder in it named after `start`
    // ("yyyy-MM-dd_HH-mm"); a name already taken gets "_2", "_3"… The folder
    // is made exclusively, so two recordings never share one. The folder's
    // path, or nothing (logged) when none could be made.
    static std::optional<QString> create(const QString &root, const QDateTime &start);

    // "MMM d, HH:mm" of the name's leading "yyyy-MM-dd_HH-mm"; the name
    // itself when it does not start so.
    static QString formatMeetingTitle(const QString &folderName);

    // Writes `bytes` to a new private file beside `path` and renames it over
    // `path`. The reason when that failed.
    static std::optional<QString> writeAtomically(const QString &path, const QByteArray &bytes);
    // A plain file's text (never through a link); nothing when it is missing
    // or cannot be read.
    static std::optional<QString> readText(const QString &path);

    struct BoundedText
    {
        // Nothing when missing, unreadable or too large.
        std::optional<QString> text;
        // Larger than asked for: not read at all, left as it is.
        bool tooLarge = false;
        qint64 size = 0;
    };
    // As readText, for a file the program writes small: one of more than
    // `maxBytes` is not read, whatever another program put there.
    static BoundedText readText(const QString &path, qint64 maxBytes);
};
