#include "Platform/SpeechRecognition/MicrophoneSpeechRecognizer.h"

#include "Platform/Audio/AudioCapture.h"
#include "Platform/SpeechRecognition/SpeechDecoderWorker.h"

#include <QThread>

MicrophoneSpeechRecognizer::MicrophoneSpeechRecognizer(SpeechRecognizerSettings settings, QObject *parent)
    : SpeechRecognizer(parent)
    , m_settings(std::move(settings))
    , m_capture(new AudioCapture(m_settings.capture, this))
{
    connect(m_capture, &AudioCapture::started, this, [this] { Q_EMIT started(); });
    const auto streamFailed = [this](const AudioCaptureError &error) {
        fail(m_run, SpeechRecognitionError(SpeechRecognitionError::AudioStreamFailed, error.description()));
    };
    connect(m_capture, &AudioCapture::failed, this, streamFailed);
    connect(m_capture, &AudioCapture::interrupted, this, streamFailed);
}

MicrophoneSpeechRecognizer::~MicrophoneSpeechRecognizer()
{
    stop();
    for (const QPointer<QThread> &thread : std::as_const(m_closingThreads)) {
        if (!thread)
            continue;
        thread->wait();
        delete thread.data();
    }
}

void MicrophoneSpeechRecognizer::start()
{
    stop();
    const quint64 run = ++m_run;
    m_utterance = 0;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Speech decoder"));
    m_worker = new SpeechDecoderWorker(m_settings.modulePath, m_settings.decoder);
    m_worker->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SpeechDecoderWorker::opened, this, [this, run] { openCapture(run); });
    connect(m_worker, &SpeechDecoderWorker::failed, this,
            [this, run](const SpeechRecognitionError &error) { fail(run, error); });
    connect(m_worker, &SpeechDecoderWorker::hypothesis, this, [this, run](quint64 utterance, const QString &text) {
        // A text of an utterance closed since is stale.
        if (run == m_run && utterance == m_utterance)
            Q_EMIT hypothesisChanged(text);
    });
    m_thread->start();
    // Loading the model takes a while; it happens on the decoder's thread.
    QMetaObject::invokeMethod(m_worker, &SpeechDecoderWorker::open, Qt::QueuedConnection);
}

void MicrophoneSpeechRecognizer::openCapture(quint64 run)
{
    if (run != m_run || !m_worker)
        return;
    SpeechDecoderWorker *worker = m_worker;
    // The handler runs on the capture thread; the worker outlives every
    // block, since the stream is closed before the worker goes.
    m_capture->start([worker](const AudioBlock &block) {
        QMetaObject::invokeMethod(worker, [worker, block] { worker->feed(block); }, Qt::QueuedConnection);
    });
}

void MicrophoneSpeechRecognizer::stop()
{
    ++m_run;
    m_capture->stop();
    if (!m_thread)
        return;
    // The worker, and with it the model, goes on its own thread once that
    // has finished what it was given; nothing here waits for it.
    disconnect(m_worker, nullptr, this, nullptr);
    QThread *thread = std::exchange(m_thread, nullptr);
    m_worker = nullptr;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    m_closingThreads.removeAll(QPointer<QThread>());
    m_closingThreads.append(thread);
    thread->quit();
}

void MicrophoneSpeechRecognizer::endUtterance()
{
    if (!m_worker)
        return;
    const quint64 utterance = ++m_utterance;
    SpeechDecoderWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, utterance] { worker->restartUtterance(utterance); },
                              Qt::QueuedConnection);
}

void MicrophoneSpeechRecognizer::fail(quint64 run, const SpeechRecognitionError &error)
{
    if (run != m_run)
        return;
    stop();
    Q_EMIT failed(error);
}
