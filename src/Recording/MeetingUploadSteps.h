#pragma once

#include "API/Backend/MeetingContext.h"
#include "Recording/MeetingUploadOutcome.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

class MeetingContextManager;

// What a saved meeting sends, one step at a time, each sent once and
// judged (MeetingUploadOutcome): the audio for speaker labels, which on
// success become "transcript_diarized.txt" and the new "transcript.txt";
// the recording with that transcript and the metadata's times; and the
// completion report against the meeting's own context. Each goes only
// under the session of `userId`, the account the meeting was recorded for.
// None throws.
class MeetingUploadSteps
{
public:
    MeetingUploadSteps() = delete;

    static QCoro::Task<MeetingUploadOutcome> uploadAudioForDiarization(QString folder, QString userId);
    static QCoro::Task<MeetingUploadOutcome> uploadRecording(QString folder, QString userId);
    // `report` as the saving wrote it: "transcript_path", "duration",
    // "summary", and "action_items" and "key_decisions" when there are any.
    static QCoro::Task<MeetingUploadOutcome> reportCompletion(MeetingContextManager &manager, MeetingContext context,
                                                              QJsonObject report, QString userId);
};
