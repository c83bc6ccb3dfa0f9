#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// One recording for "/storage/recordings/upload": the file, sent as the
// "audio_file" part whatever it holds, its period and its kind, and the
// account it was recorded for.
struct RecordingUpload
{
    // A text file sent after the recording (a meeting's diarized transcript).
    struct Transcript
    {
        QString fileName;
        QByteArray content;
    };

    QString filePath;
    // The name the file part carries; the path's file name when empty.
    QString fileName;
    QString contentType;
    QDateTime startTime;
    QDateTime endTime;
    QString recordingType;
    QString recordingMode;
    std::optional<Transcript> transcript;
    // The account it was recorded for: it goes out under that account's
    // session only (RequestPolicy::forAccount); empty, never.
    QString userId;
};
