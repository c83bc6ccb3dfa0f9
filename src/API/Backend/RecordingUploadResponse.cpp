/*
 * Converts the store's upload reply to and from JSON: "success" must be present as a boolean,
 * while the three ids are optional.
 */
#include "API/Backend/RecordingUploadResponse.h"

#include "KestrinShared/Json/JsonReader.h"
#include "KestrinShared/Json/JsonWriter.h"

using namespace Qt::StringLiterals;

RecordingUploadResponse RecordingUploadResponse::fromJson(const QJsonValue &value)
{
    const JsonReader reader(value);
    RecordingUploadResponse response;
    response.success = reader.requiredBool("success"_L1);
    response.recordingId = reader.optionalString("recording_id"_L1);
    response.audioDocumentId = reader.optionalString("audio_document_id"_L1);
    response.transcriptDocumentId = reader.optionalString("transcript_document_id"_L1);
    return response;
}

// Absent ids are left out rather than written, so toJson after fromJson keeps the same keys.
QJsonObject RecordingUploadResponse::toJson() const
{
    return JsonWriter()
        .set("success"_L1, success)
        .setIfPresent("recording_id"_L1, recordingId)
        .setIfPresent("audio_document_id"_L1, audioDocumentId)
        .setIfPresent("transcript_document_id"_L1, transcriptDocumentId)
        .object();
}
