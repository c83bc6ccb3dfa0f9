#include "Transcription/BackendTranscriber.h"

#include "Transcription/TranscriberWorker.h"
#include "Foundation/Logging/Logger.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

BackendTranscriber::BackendTranscriber(const TranscriberTimings &timings)
    : m_worker(new TranscriberWorker(timings, QCoreApplication::instance()))
{
    m_thread.setObjectName(u"app.kestrin.transcriber"_s);
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    KLOG_INFO(Audio, u"🎤 BackendTranscriber ready for AssemblyAI v3 Universal-Streaming"_s);
}

BackendTranscriber::~BackendTranscriber()
{
    // The worker's timers, socket and token request end with it, on its own
    // thread; nothing it queued to us afterwards reaches a dead object.
    TranscriberWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void BackendTranscriber::startStreaming(TextAction onTranscript, TextAction onInterim, bool /*enableDiarization*/,
                                        bool enableProactiveAgent)
{
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, onTranscript = std::move(onTranscript), onInterim = std::move(onInterim),
         enableProactiveAgent]() mutable {
            worker->start(std::move(onTranscript), std::move(onInterim), enableProactiveAgent);
        },
        Qt::QueuedConnection);
}

void BackendTranscriber::sendAudioBuffer(const AudioBlock &buffer)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, buffer] { worker->sendAudio(buffer); }, Qt::QueuedConnection);
}

void BackendTranscriber::stopStreaming()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->stop(); }, Qt::QueuedConnection);
}

void BackendTranscriber::whenStopped(std::function<void()> done)
{
    // Queued behind the stop; the worker calls it once the service has
    // answered (or its wait is over) and the last turns are on their way.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, done = std::move(done)]() mutable { worker->whenStopped(std::move(done)); },
        Qt::QueuedConnection);
}

TranscriberFactory BackendTranscriber::factory()
{
    return [] { return std::make_unique<BackendTranscriber>(); };
}
