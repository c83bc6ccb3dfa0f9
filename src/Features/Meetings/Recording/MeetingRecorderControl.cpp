/*
 * Wraps the meeting recorder's coroutine start and stop as calls their caller never awaits,
 * logging any KestrinError they raise, and turns the recorder's isRecordingChanged signal into a
 * "recording ended" callback. The handler set through setRecordingEndedHandler runs on each such
 * change after which the recorder is no longer recording.
 */
#include "Features/Meetings/Recording/MeetingRecorderControl.h"

#include "Features/Meetings/Recording/MeetingRecorder.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace {

// Run without being awaited: the detector goes on, and a failure is the
// recorder's to report.
QCoro::Task<> start(MeetingRecorder &recorder, QString meetingTitle)
{
    try {
        // Creating and awaiting the task both sit inside the try, so a KestrinError from either is
        // logged instead of leaving this detached coroutine; other exception types are not caught.
        auto task = recorder.startRecording(std::move(meetingTitle));
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Meeting, QStringLiteral("Meeting start failed: ") + error.description());
    }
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

MeetingRecorderControl::MeetingRecorderControl(MeetingRecorder &recorder)
    : m_recorder(recorder)
{
    // The recorder is the connection's context, but `this` is captured too, so the destructor
    // disconnects it explicitly in case the control goes first.
    m_watch = QObject::connect(&m_recorder, &MeetingRecorder::isRecordingChanged, &m_recorder, [this] {
        // Any change that leaves the recorder not recording counts as an end; with no handler set
        // nothing runs.
        if (!m_recorder.isRecording() && m_ended)
            m_ended();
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

void MeetingRecorderControl::startRecording(const QString &meetingTitle)
{
    // The returned task is dropped, so this returns without waiting for the start; the title is
    // copied into the coroutine's by-value parameter and need not outlive the call.
    start(m_recorder, meetingTitle);
}

void MeetingRecorderControl::stopRecording()
{
    stop(m_recorder);
}

void MeetingRecorderControl::setRecordingEndedHandler(std::function<void()> ended)
{
    m_ended = std::move(ended);
}
