#pragma once

#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// The two versions of a meeting folder's "metadata.json": the first,
// written at the start with "status" "recording", and the final one the
// saving writes over it.
class MeetingMetadata
{
public:
    // The account the meeting was recorded for, when there was one.
    static inline const QString userIdKey = QStringLiteral("user_id");

    static QJsonObject initial(const MeetingRecord &meeting, const std::optional<MeetingContext> &context);
    static QJsonObject finished(const MeetingRecord &meeting, const QDateTime &endTime, bool hasSummary,
                             const std::optional<MeetingContext> &context);

    // Compact JSON, as the file holds it.
    static QByteArray toBytes(const QJsonObject &metadata);
    // The folder's metadata, or nothing when it is missing or not an object.
    static std::optional<QJsonObject> read(const QString &folderPath);
    // The context a metadata file keeps (its task, sub-task, meeting address
    // and participants); nothing when it keeps none.
    static std::optional<MeetingContext> contextOf(const QJsonObject &metadata);
    // ISO 8601, UTC, whole seconds ("2025-03-04T13:30:05Z").
    static QString isoDate(const QDateTime &date);
};
