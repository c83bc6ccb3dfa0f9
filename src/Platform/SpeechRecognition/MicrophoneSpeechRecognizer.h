#pragma once

#include "Platform/SpeechRecognition/SpeechRecognizer.h"
#include "Platform/SpeechRecognition/SpeechRecognizerSettings.h"

#include <QList>
#include <QPointer>

class AudioCapture;
class QThread;
class SpeechDecoderWorker;

// Recognises the microphone's speech: a capture stream of the sound server
// feeds a decoder from the speech module, which runs on a thread of its own
// made for each start. The model is loaded at the start and freed at the
// stop; the module stays loaded.
class MicrophoneSpeechRecognizer final : public SpeechRecognizer
{
    Q_OBJECT

public:
    explicit MicrophoneSpeechRecognizer(SpeechRecognizerSettings settings, QObject *parent = nullptr);
    // Waits for the decoder threads still closing.
    ~MicrophoneSpeechRecognizer() override;

    bool isAvailable() const override { return true; }
    QString unavailableReason() const override { return {}; }
    void start() override;
    void stop() override;
    void endUtterance() override;

private:
    void openCapture(quint64 run);
    void fail(quint64 run, const SpeechRecognitionError &error);

    const SpeechRecognizerSettings m_settings;
    AudioCapture *m_capture = nullptr;
    QThread *m_thread = nullptr;
    SpeechDecoderWorker *m_worker = nullptr;
    quint64 m_run = 0;
    quint64 m_utterance = 0;
    QList<QPointer<QThread>> m_closingThreads;
};
