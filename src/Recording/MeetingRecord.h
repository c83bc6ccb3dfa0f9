#pragma once

#include "API/Backend/MeetingContext.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The meeting being recorded, handed from the start to the saving.
struct MeetingRecord
{
    QString id;        // a fresh UUID, upper case
    QString title;     // "MMM d, HH:mm" from the folder's name
    QString app;       // "Zoom", "Google Meet", "Teams" or "Meeting"
    QDateTime startTime;
    QString folderPath;
    std::optional<QDateTime> endTime; // only "metadata.json" carries the end
    // What the backend said at this meeting's start; nothing when it could
    // not be asked. The meeting is reported against this one only.
    std::optional<MeetingContext> context;
    // The account signed in when the meeting started; its uploads go under
    // that account only. Empty: nobody was, and nothing is sent.
    QString userId;
};
