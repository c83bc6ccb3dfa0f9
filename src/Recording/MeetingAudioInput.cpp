#include "Recording/MeetingAudioInput.h"

#include "Recording/MicrophoneAudioSource.h"
#include "Recording/SystemAudioSource.h"
#include "Foundation/Logging/Logger.h"
#include "Platform/Audio/SystemAudioCaptureError.h"

#include <QFutureWatcher>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

using namespace Qt::StringLiterals;

// One start of the system audio, shared with the thread that starts it: the
// input may be stopped, or gone, before the start returns.
struct MeetingAudioInput::SystemAudioRun
{
    std::unique_ptr<MeetingAudioSource> source;
    MeetingAudioSource::BufferSink sink;

    QMutex mutex;
    // Until the input stops; then the sink is never called again.
    bool open = true;
    // The start returned or threw.
    bool answered = false;
    bool started = false;
    std::optional<SystemAudioCaptureError> captureError;
    QString otherError;

    void deliver(const AudioBlock &buffer)
    {
        // Held while the sink runs, so a stop waits for the buffer in hand.
        const QMutexLocker lock(&mutex);
        if (open)
            sink(buffer);
    }

    // On the starting thread.
    void start()
    {
        bool didStart = false;
        std::optional<SystemAudioCaptureError> failure;
        QString other;
        try {
            source->startCapture([this](const AudioBlock &buffer) { deliver(buffer); });
            didStart = true;
        } catch (const SystemAudioCaptureError &error) {
            failure = error;
        } catch (const std::exception &error) {
            other = QString::fromUtf8(error.what());
        }
        bool stillOpen = false;
        {
            const QMutexLocker lock(&mutex);
            answered = true;
            started = didStart;
            captureError = failure;
            otherError = other;
            stillOpen = open;
        }
        // Stopped while starting: the stop left the source to us.
        if (!stillOpen && didStart)
            source->stopCapture();
    }

    // Closes the sink; true when the start has answered, so stopping the
    // source falls to the caller.
    bool close()
    {
        const QMutexLocker lock(&mutex);
        open = false;
        return answered;
    }
};

void MeetingAudioInput::LaterDeleter::operator()(QObject *object) const
{
    // It may be the sender of the signal being handled.
    object->disconnect();
    object->deleteLater();
}

MeetingAudioInput::Devices MeetingAudioInput::Devices::desktop()
{
    return Devices{
        [] { return std::make_unique<SystemAudioSource>(); },
        [] { return std::make_unique<MicrophoneAudioSource>(); },
    };
}

MeetingAudioInput::MeetingAudioInput(Devices devices, CaptureErrorHandler onCaptureError)
    : m_devices(std::move(devices))
    , m_onCaptureError(std::move(onCaptureError))
{
}

MeetingAudioInput::~MeetingAudioInput()
{
    stopCapture();
}

void MeetingAudioInput::startCapture(BufferSink sink)
{
    stopCapture();
    KLOG_INFO(Audio, u"🎧 Using system audio capture (output monitor)"_s);
    std::unique_ptr<MeetingAudioSource> source = m_devices.systemAudio ? m_devices.systemAudio() : nullptr;
    if (!source) {
        startMicrophone(std::move(sink));
        return;
    }
    auto run = std::make_shared<SystemAudioRun>();
    run->source = std::move(source);
    run->sink = std::move(sink);
    m_systemAudio = run;

    auto *watcher = new QFutureWatcher<void>();
    m_starting.reset(watcher);
    QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, [this, run] { systemAudioAnswered(run); });
    watcher->setFuture(QtConcurrent::run([run] { run->start(); }));
}

void MeetingAudioInput::systemAudioAnswered(std::shared_ptr<SystemAudioRun> run)
{
    if (run != m_systemAudio)
        return;
    bool started = false;
    std::optional<SystemAudioCaptureError> captureError;
    QString otherError;
    {
        const QMutexLocker lock(&run->mutex);
        started = run->started;
        captureError = run->captureError;
        otherError = run->otherError;
    }
    if (started) {
        KLOG_INFO(Audio, u"✅ System audio capture started successfully"_s);
        return;
    }
    if (captureError) {
        if (m_onCaptureError)
            m_onCaptureError(*captureError);
    } else {
        KLOG_ERROR(Audio, u"❌ Failed to start system audio capture: "_s + otherError);
    }
    // The handler may have stopped the input.
    if (run != m_systemAudio)
        return;
    m_systemAudio.reset();
    m_starting.reset();
    startMicrophone(run->sink);
}

void MeetingAudioInput::stopCapture()
{
    m_starting.reset();
    if (const std::shared_ptr<SystemAudioRun> run = std::exchange(m_systemAudio, nullptr)) {
        if (run->close())
            run->source->stopCapture();
        KLOG_INFO(Audio, u"🛑 System audio capture stopped"_s);
    }
    if (m_microphone) {
        m_microphone->stopCapture();
        m_microphone.reset();
        KLOG_INFO(Audio, u"🛑 Microphone input stopped"_s);
    }
}

void MeetingAudioInput::startMicrophone(BufferSink sink)
{
    KLOG_WARNING(Audio, u"⚠️ Using microphone input as fallback"_s);
    if (m_devices.microphone)
        m_microphone = m_devices.microphone();
    if (m_microphone)
        m_microphone->startCapture(std::move(sink));
}
