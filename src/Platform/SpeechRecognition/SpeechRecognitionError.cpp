/*
 * The default constructor gives a `DecoderFailed` error with an empty description.
 */
#include "Platform/SpeechRecognition/SpeechRecognitionError.h"

SpeechRecognitionError::SpeechRecognitionError()
    : SpeechRecognitionError(DecoderFailed, QString())
{
}

SpeechRecognitionError::SpeechRecognitionError(Code code, QString description)
    : KestrinError(std::move(description))
    , m_code(code)
{
}
