#pragma once

#include <QCoro/QCoroTask>

// What the settings screens ask of the services that record: the user's
// continuous microphone recording turned on or off. The shell hands down
// the activity tracking coordinator under this face, so a screen needs no
// more of the services than this one call.
class ContinuousRecordingSwitch
{
public:
    virtual ~ContinuousRecordingSwitch() = default;

    // Sets the user's audio flag to `enabled` and aligns the continuous
    // microphone recorder; when a needed start fails, clears the flag,
    // aligns again and answers false.
    virtual QCoro::Task<bool> setAudioRecordingEnabled(bool enabled) = 0;
};
