/*
 * Drives one decoder for the recognizer. `open` loads the module and asks its exported function
 * for a decoder; `feed` then passes each audio block through it and emits only changed, non-empty
 * hypotheses tagged with the current utterance number. Any decoder failure drops the decoder,
 * after which `feed` does nothing.
 */
#include "Platform/SpeechRecognition/SpeechDecoderWorker.h"

#include "Foundation/System/KeptModule.h"

#include <QLibrary>

SpeechDecoderWorker::SpeechDecoderWorker(QString modulePath, SpeechDecoderSettings settings)
    : m_modulePath(std::move(modulePath))
    , m_settings(std::move(settings))
{
}

SpeechDecoderWorker::~SpeechDecoderWorker() = default;

void SpeechDecoderWorker::open()
{
    QString error;
    // The module stays once loaded; the model goes with the decoder.
    QLibrary *module = KeptModule::load(m_modulePath, error);
    const auto make = module ? reinterpret_cast<MakeSpeechDecoder>(module->resolve(kMakeSpeechDecoderSymbol))
                             : nullptr;
    // A module without the exported symbol reports the library's own error string; a failed load
    // keeps the error set by `KeptModule::load`.
    if (module && !make)
        error = module->errorString();
    if (make)
        m_decoder.reset(make(m_settings, error));
    if (!m_decoder) {
        Q_EMIT failed(SpeechRecognitionError(SpeechRecognitionError::NotAvailable, error));
        return;
    }
    Q_EMIT opened();
}

void SpeechDecoderWorker::feed(const AudioBlock &block)
{
    if (!m_decoder)
        return;
    QString text;
    QString error;
    if (!m_decoder->process(block.constData(), std::size_t(block.sampleCount()), text, error)) {
        m_decoder.reset();
        Q_EMIT failed(SpeechRecognitionError(SpeechRecognitionError::DecoderFailed, error));
        return;
    }
    // Repeated hypotheses are skipped. `restartUtterance` clears the last one, so the first text
    // of a new utterance is emitted even if it matches the previous text.
    if (text.isEmpty() || text == m_lastHypothesis)
        return;
    m_lastHypothesis = text;
    Q_EMIT hypothesis(m_utterance, text);
}

void SpeechDecoderWorker::restartUtterance(quint64 utterance)
{
    m_utterance = utterance;
    m_lastHypothesis.clear();
    QString error;
    if (m_decoder && !m_decoder->restartUtterance(error)) {
        m_decoder.reset();
        Q_EMIT failed(SpeechRecognitionError(SpeechRecognitionError::DecoderFailed, error));
    }
}
