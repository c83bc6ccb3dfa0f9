#pragma once

#include "Transcription/TranscriptionToken.h"
#include "Foundation/Errors/KestrinError.h"

#include <QCoro/QCoroTask>

// Why no token came; the log shows the case name.
class TranscriptionError : public KestrinError
{
public:
    enum class Kind { invalidTokenExpiry, failedToCreateURL, tokenRequestFailed };

    explicit TranscriptionError(Kind kind);
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// Asks the backend for a speech-service token: POST "/transcribe/token"
// with {"expires_in": 600}, without the account's token, 15 s at most.
class TranscriptionTokenClient
{
public:
    static constexpr int tokenLifetimeSeconds = 600;

    explicit TranscriptionTokenClient(int timeoutMs = 15'000);

    // Throws TranscriptionError (failedToCreateURL or tokenRequestFailed).
    QCoro::Task<TranscriptionToken> fetchToken() const;

private:
    int m_timeoutMs;
};
