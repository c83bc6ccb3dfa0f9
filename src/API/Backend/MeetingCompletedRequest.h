#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The body of "/meeting/completed": a finished meeting reported against the
// task and sub-task of its own context.
struct MeetingCompletedRequest
{
    static inline const QString defaultSummary =
        QStringLiteral("Meeting recording completed. Transcript saved locally.");

    QString taskId;
    QString recordingSubtaskId;
    QString summary;
    QStringList actionItems;
    QStringList keyDecisions;
    std::optional<QString> transcriptPath;
    std::optional<qint64> durationMinutes;
    QStringList participants;

    // Seconds as whole minutes, truncated toward zero.
    static qint64 minutesOf(double seconds) { return qint64(seconds) / 60; }

    // Throws DecodingError naming the failing key.
    static MeetingCompletedRequest fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
