/*
 * Recognizer for setups without a model or module: `start` reports a `NotAvailable` failure with
 * the reason, from the event loop rather than inside the call.
 */
#include "Platform/SpeechRecognition/UnavailableSpeechRecognizer.h"

#include <QTimer>

UnavailableSpeechRecognizer::UnavailableSpeechRecognizer(QString reason, QObject *parent)
    : SpeechRecognizer(parent)
    , m_reason(std::move(reason))
{
}

void UnavailableSpeechRecognizer::start()
{
    QTimer::singleShot(0, this, [this] {
        Q_EMIT failed(SpeechRecognitionError(SpeechRecognitionError::NotAvailable, m_reason));
    });
}
