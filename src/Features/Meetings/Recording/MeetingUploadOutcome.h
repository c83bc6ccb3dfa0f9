#pragma once

// How one upload step of a saved meeting ended, and so whether it is sent
// again.
enum class MeetingUploadOutcome {
    // Taken by the backend.
    sent,
    // Not worth sending again: refused, or nothing there to send.
    failed,
    // Worth another attempt later: no reply, a time-out, 408, 429 or 5xx.
    retry,
    // No account's token: nothing was sent; waits for a sign-in.
    waitingForSignIn,
};

// A reply other than 200: 408, 429 and 5xx say "later", anything else is final
// (a 201 may have been stored).
inline MeetingUploadOutcome outcomeOfRefusal(int status)
{
    return status == 408 || status == 429 || status >= 500 ? MeetingUploadOutcome::retry : MeetingUploadOutcome::failed;
}
