#pragma once

#include "Platform/Network/HttpResponse.h"

#include <optional>

class KestrinError;

// How one upload to the recording store ended, judged alike for every
// sender (screen chunks, microphone chunks, a saved meeting's steps): whether
// the store has the recording, whether it is sent again, and whether the
// attempt counts as failed.
class RecordingUploadOutcome
{
public:
    enum class Kind {
        // 200: the store took it.
        uploaded,
        // 201: the store has it already (an earlier attempt got through).
        alreadyStored,
        // No reply, a time-out, 408, 429 or 5xx: sent again later, the
        // attempt counted as failed.
        retryLater,
        // Nothing sent: nobody, or another account, is signed in. Waits for
        // the recording's own account; no attempt counted.
        waitsForSignIn,
        // 401: the session was refused. Sent again once it is renewed (a
        // sign-in, the next start); no attempt counted.
        waitsForRenewedSession,
        // Any other status: the store will not take it; never sent again.
        final,
    };

    explicit RecordingUploadOutcome(Kind kind) noexcept
        : m_kind(kind)
    {
    }

    // The reply that came back; one from no HTTP server counts as none.
    static RecordingUploadOutcome ofReply(const HttpResponse &response);
    static RecordingUploadOutcome ofStatus(int status);
    // What an upload threw: a transfer that got no reply, or a call that
    // found no account (or another) signed in. Nothing for the sender's own
    // failures (no URL, a file it cannot read), which it judges itself.
    static std::optional<RecordingUploadOutcome> ofError(const KestrinError &error);

    Kind kind() const noexcept { return m_kind; }
    // The store has the recording: the local copy may go.
    bool isStored() const noexcept { return m_kind == Kind::uploaded || m_kind == Kind::alreadyStored; }
    // Sent again later, at once or after a sign-in.
    bool isWaiting() const noexcept
    {
        return m_kind == Kind::retryLater || m_kind == Kind::waitsForSignIn || m_kind == Kind::waitsForRenewedSession;
    }
    bool countsAsFailedAttempt() const noexcept { return m_kind == Kind::retryLater; }

    bool operator==(const RecordingUploadOutcome &other) const = default;

private:
    Kind m_kind;
};
