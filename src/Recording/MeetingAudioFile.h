#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// The meeting's audio file, recorded from the default input whichever
// audio feeds the transcriber. Driven from the main thread; encoding and
// disk writes happen elsewhere.
class MeetingAudioFile
{
public:
    virtual ~MeetingAudioFile() = default;

    // Starts recording into `path`, which must not exist yet. False when
    // recording could not start (the reason is logged).
    virtual bool start(const QString &path) = 0;
    // After a successful `start`: ends true once audio is being recorded,
    // false when the input never opened (no input device, the server
    // refused). A recorder that learns nothing more says true at once.
    virtual QCoro::Task<bool> whenCapturing() { co_return true; }
    // Hands what is recorded so far to the disk.
    virtual void flushToDisk() = 0;
    // Stops recording and finishes the file; true when it holds playable audio.
    virtual QCoro::Task<bool> stop() = 0;
};
