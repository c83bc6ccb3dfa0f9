#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The reply to POST "/meeting/generate-summary", as the summary's reader
// judges it: any JSON object, its members each present or not.
struct MeetingSummaryReply
{
    // The object's keys, sorted, for the log.
    QStringList keys;
    // "success" when it is a bool.
    std::optional<bool> success;
    // "message" when it is a string.
    std::optional<QString> message;
    // "status" when it is a string, else empty ("processing": queued).
    QString status;
    // "summary" when it is a string.
    std::optional<QString> summary;
    // The body's size in bytes, for the log.
    qsizetype bodyBytes = 0;

    // Throws DecodingError for anything but an object.
    static MeetingSummaryReply fromJson(const QJsonValue &value);
};
