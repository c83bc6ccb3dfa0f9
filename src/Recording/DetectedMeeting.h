#pragma once

#include <QDateTime>
#include <QString>

// One meeting window the detector found.
struct DetectedMeeting
{
    // A fresh UUID.
    QString id;
    // "Zoom", "Google Meet", "Microsoft Teams", "WebEx", "Skype" or "Web Meeting".
    QString appName;
    // A Zoom window's raw title; for other windows the meeting title kept from it.
    QString windowTitle;
    QDateTime detectedAt;
    quint32 windowID = 0;
};
