#pragma once

#include "ActivityTracking/Records/IntentType.h"

#include <QDateTime>
#include <QString>

#include <optional>

// One utterance heard on the microphone.
struct AudioActivityData
{
    // As the recognizer delivered it, not trimmed.
    QString transcript;
    // When the utterance's first recognition result arrived.
    QDateTime startTime;
    // When the utterance was closed.
    QDateTime endTime;
    std::optional<IntentType> intent;

    // The intent as the activity text writes it: "unknown" when there is none.
    QString intentRawValue() const { return IntentTypes::rawValue(intent.value_or(IntentType::Unknown)); }
};
