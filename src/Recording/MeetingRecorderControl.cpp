/*
 * Adapts the meeting recorder to the RecordingControl interface: the two queries pass straight
 * through, while starts and stops run as coroutines that are not awaited and only log the errors
 * they catch. One connection to the recorder's isRecordingChanged signal calls the started or
 * ended handler, chosen by the recorder's state after the change. A start that produced no
 * recording also calls the ended handler. Handlers can be replaced at any time, and each call uses
 * whichever handler is set at that moment.
 */
#include "Recording/MeetingRecorderControl.h"

#include "Recording/MeetingRecorder.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <utility>

namespace {

// Run without being awaited: the detector goes on, and a failure is the
// recorder's to report. `failed` runs when no recording came of it.
QCoro::Task<> start(MeetingRecorder &recorder, QString meetingTitle, std::function<void()> failed)
{
    // The QPointer turns null if the recorder is destroyed while the start is awaited; in that
    // case `failed` is not called.
    const QPointer<MeetingRecorder> alive(&recorder);
    bool started = false;
    try {
        auto task = recorder.startRecording(std::move(meetingTitle));
        started = co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Meeting, QStringLiteral("Meeting start failed: ") + error.description());
    }
    // A false result and a caught error both leave `started` false, so either one reaches
    // `failed`.
    if (!started && alive && failed)
        failed();
}

QCoro::Task<> stop(MeetingRecorder &recorder)
{
    try {
        auto task = recorder.stopRecording();
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Meeting, QStringLiteral("Meeting stop failed: ") + error.description());
    }
}

} // namespace

// The recorder is also the connection's context object, so Qt drops the connection if the recorder
// goes first; the destructor drops it if this control goes first.
MeetingRecorderControl::MeetingRecorderControl(MeetingRecorder &recorder)
    : m_recorder(recorder)
{
    m_watch = QObject::connect(&m_recorder, &MeetingRecorder::isRecordingChanged, &m_recorder, [this] {
        // The state is read after the change, e.g. a stop that flips the flag to false calls
        // m_ended and a flip to true calls m_started; an unset handler is skipped.
        const std::function<void()> &heard = m_recorder.isRecording() ? m_started : m_ended;
        if (heard)
            heard();
    });
}

MeetingRecorderControl::~MeetingRecorderControl()
{
    QObject::disconnect(m_watch);
}

bool MeetingRecorderControl::isRecording() const
{
    return m_recorder.isRecording();
}

bool MeetingRecorderControl::isStarting() const
{
    return m_recorder.isStarting();
}

void MeetingRecorderControl::startRecording(const QString &meetingTitle)
{
    // Read when the start ends: the handler then in place hears of it.
    start(m_recorder, meetingTitle, [this, watch = m_watch] {
        if (watch && m_ended)
            m_ended();
    });
}

void MeetingRecorderControl::stopRecording()
{
    // Not awaited, so a stop failure is only logged and the caller is never told.
    stop(m_recorder);
}

void MeetingRecorderControl::setRecordingEndedHandler(std::function<void()> ended)
{
    m_ended = std::move(ended);
}

void MeetingRecorderControl::setRecordingStartedHandler(std::function<void()> started)
{
    m_started = std::move(started);
}
