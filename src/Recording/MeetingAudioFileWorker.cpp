#include "Recording/MeetingAudioFileWorker.h"

#include "Foundation/Logging/Logger.h"

#include <QtConcurrent/QtConcurrentRun>

MeetingAudioFileWorker::MeetingAudioFileWorker(std::unique_ptr<AudioFileWriter> writer)
    : m_writer(std::move(writer))
{
    // One thread, kept for the whole recording: the writer is used from one
    // thread at a time, and its calls run in the order they were handed in.
    m_thread.setMaxThreadCount(1);
    m_thread.setExpiryTimeout(-1);
    m_thread.setObjectName(QStringLiteral("Meeting audio file"));
}

MeetingAudioFileWorker::~MeetingAudioFileWorker()
{
    m_thread.waitForDone();
}

void MeetingAudioFileWorker::append(const AudioBlock &block)
{
    // The buffer is shared, not copied.
    m_thread.start([this, block] { write(block); });
}

void MeetingAudioFileWorker::flushToDisk()
{
    m_thread.start([this] {
        if (!m_failed && !m_writer->flushToDisk())
            reportFailure(QStringLiteral("Failed to flush the meeting audio file: "));
    });
}

QFuture<bool> MeetingAudioFileWorker::finish()
{
    return QtConcurrent::run(&m_thread, [this] {
        const bool finished = m_writer->finish();
        if (!finished)
            KLOG_ERROR(Audio, QStringLiteral("Failed to finish the meeting audio file: ") + m_writer->errorString());
        return finished;
    });
}

void MeetingAudioFileWorker::write(const AudioBlock &block)
{
    if (m_failed || block.frameCount() == 0)
        return;
    if (!m_writer->write(block.constData(), block.frameCount())) {
        reportFailure(QStringLiteral("Failed to write the meeting audio file: "));
        return;
    }
    m_writtenFrames.fetch_add(block.frameCount(), std::memory_order_relaxed);
}

void MeetingAudioFileWorker::reportFailure(const QString &what)
{
    // One line, not one per block: the rest of the recording is dropped,
    // and what is on disk stays playable.
    m_failed = true;
    KLOG_ERROR(Audio, what + m_writer->errorString());
}
