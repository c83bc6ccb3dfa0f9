#pragma once

#include "API/Backend/RecordingUploadOutcome.h"

#include <QString>

#include <optional>

// What the recording store made of one upload (a recording, a meeting's
// audio for diarization, a meeting's completion), judged once for every
// sender: the outcome, what its log lines name, and what a kept reply said.
template<typename Stored>
struct RecordingStoreReply
{
    // Why nothing went out on this side's account; the outcome then means nothing.
    enum class NotSent {
        // It went out, or waits for an account (see the outcome).
        no,
        // The base URL makes no URL: a setting to mend.
        noURL,
        // The file could not be read, or the request not written.
        localFailure,
    };

    RecordingUploadOutcome outcome{RecordingUploadOutcome::Kind::retryLater};
    NotSent notSent = NotSent::no;
    // The reply's status; 0 when none came.
    int status = 0;
    // A reply came, but from no HTTP server.
    bool notHttp = false;
    // The body of a reply the store did not keep, when it reads as UTF-8 text.
    std::optional<QString> replyText;
    // Why no reply came or nothing was sent: the error's description.
    QString failure;
    // What a kept reply said; nothing when its body did not read as Stored
    // (`decodingFailure` says why).
    std::optional<Stored> stored;
    QString decodingFailure;
};
