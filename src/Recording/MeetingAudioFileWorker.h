#pragma once

#include "Platform/Audio/AudioBlock.h"
#include "Platform/AudioEncoding/AudioFileWriter.h"

#include <QFuture>
#include <QThreadPool>

#include <atomic>
#include <memory>

// One recording's file writer and the thread of its own that every call of
// the writer runs on, in the order handed in. Blocks come from the capture
// thread, the flushes and the finish from the owner's; none of them waits
// for the encoder or the disk.
class MeetingAudioFileWorker
{
public:
    // `writer` has its file open already.
    explicit MeetingAudioFileWorker(std::unique_ptr<AudioFileWriter> writer);
    // Waits for what was handed in to be done.
    ~MeetingAudioFileWorker();
    MeetingAudioFileWorker(const MeetingAudioFileWorker &) = delete;
    MeetingAudioFileWorker &operator=(const MeetingAudioFileWorker &) = delete;

    // Any thread. Interleaved float stereo at the writer's rate.
    void append(const AudioBlock &block);
    void flushToDisk();
    // The last call: drains the encoder and finishes the file. True when it
    // holds playable audio.
    QFuture<bool> finish();

    // Frames written to the file so far; any thread.
    qint64 writtenFrames() const noexcept { return m_writtenFrames.load(std::memory_order_relaxed); }

private:
    void write(const AudioBlock &block);
    void reportFailure(const QString &what);

    const std::unique_ptr<AudioFileWriter> m_writer;
    std::atomic<qint64> m_writtenFrames = 0;
    // Touched on the worker thread only.
    bool m_failed = false;
    // Last, so it is destroyed (and waited for) first.
    QThreadPool m_thread;
};
