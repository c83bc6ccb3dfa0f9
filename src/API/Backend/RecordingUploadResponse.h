#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The recording store's answer to an upload: whether it kept the recording,
// and the ids it kept it under.
struct RecordingUploadResponse
{
    bool success = false;
    std::optional<QString> recordingId;
    std::optional<QString> audioDocumentId;
    std::optional<QString> transcriptDocumentId;

    // Throws DecodingError naming the failing key.
    static RecordingUploadResponse fromJson(const QJsonValue &value);
    QJsonObject toJson() const;
};
