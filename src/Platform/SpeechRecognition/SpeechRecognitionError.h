#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QMetaType>

// Why recognition did not start or stopped. The audio stream's and the
// decoder's failures are worth a fresh start; a recognizer that cannot run
// here is not.
class SpeechRecognitionError : public KestrinError
{
public:
    enum Code {
        // The decoder refused the audio or could not be set up again.
        DecoderFailed = 203,
        // The microphone's stream did not open or broke off.
        AudioStreamFailed = 209,
        // No model, or no module to run it.
        NotAvailable = 1100,
    };

    SpeechRecognitionError();
    SpeechRecognitionError(Code code, QString description);

    Code code() const noexcept { return m_code; }
    bool isRestartable() const noexcept { return m_code == DecoderFailed || m_code == AudioStreamFailed; }

private:
    Code m_code = DecoderFailed;
};

Q_DECLARE_METATYPE(SpeechRecognitionError)
