#pragma once

#include "API/Backend/RecordingUploadOutcome.h"

// How one upload step of a saved meeting ended, and so whether it is sent
// again.
enum class MeetingUploadOutcome {
    // Taken by the backend, or already there (201).
    sent,
    // Not worth sending again: refused, or nothing there to send.
    failed,
    // Worth another attempt later: no reply, a time-out, 408, 429 or 5xx.
    retry,
    // Not sent under the meeting's own account (nobody or someone else
    // signed in), or its session was refused (401): waits for that account's
    // sign-in, nothing counted.
    waitingForSignIn,
};

// The step's outcome for the backend's answer, judged as every recording upload is.
inline MeetingUploadOutcome meetingUploadOutcomeOf(const RecordingUploadOutcome &outcome)
{
    switch (outcome.kind()) {
    case RecordingUploadOutcome::Kind::uploaded:
    case RecordingUploadOutcome::Kind::alreadyStored:
        return MeetingUploadOutcome::sent;
    case RecordingUploadOutcome::Kind::retryLater:
        return MeetingUploadOutcome::retry;
    case RecordingUploadOutcome::Kind::waitsForSignIn:
    case RecordingUploadOutcome::Kind::waitsForRenewedSession:
        return MeetingUploadOutcome::waitingForSignIn;
    case RecordingUploadOutcome::Kind::final:
        break;
    }
    return MeetingUploadOutcome::failed;
}
