#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// One reading of the frontmost window.
struct ActivityData
{
    QString appName;
    // The focused window's title; none when it could not be read.
    std::optional<QString> windowTitle;
    std::optional<QString> bundleId;
    // The window's text, from its accessibility tree or by text recognition.
    std::optional<QString> ocrText;
    // True for a reading prompted by an event (tracking started, another app
    // came to the front), false for the periodic ones.
    bool isInterestingEvent = false;
    // When the pass that made the reading began.
    QDateTime capturedAt;
};
