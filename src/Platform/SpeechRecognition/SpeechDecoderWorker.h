#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/SpeechRecognition/SpeechDecoder.h"
#include "Platform/SpeechRecognition/SpeechRecognitionError.h"

#include <QObject>
#include <QString>

#include <memory>

// Runs a decoder on a thread of its own: loads the module and the model when
// opened, decodes the blocks it is fed and tells each new hypothesis. Its
// deletion frees the model.
class SpeechDecoderWorker : public QObject
{
    Q_OBJECT

public:
    SpeechDecoderWorker(QString modulePath, SpeechDecoderSettings settings);
    ~SpeechDecoderWorker() override;

    void open();
    void feed(const AudioBlock &block);
    // The blocks fed from now on belong to utterance `utterance`.
    void restartUtterance(quint64 utterance);

Q_SIGNALS:
    void opened();
    void hypothesis(quint64 utterance, const QString &text);
    void failed(const SpeechRecognitionError &error);

private:
    const QString m_modulePath;
    const SpeechDecoderSettings m_settings;
    std::unique_ptr<SpeechDecoder> m_decoder;
    quint64 m_utterance = 0;
    QString m_lastHypothesis;
};
