#pragma once

#include <QString>
#include <QtGlobal>

// Writes one AAC audio file (M4A: 44.1 kHz, stereo, 128 kb/s) from float
// samples, in fragments of about two seconds, so that a file cut short by a
// crash still plays up to its last fragment. Used from one thread at a
// time; any thread will do, never the GUI thread (encoding and disk writes).
//
// Everything here is inline, so that a writer made in a loaded module
// needs nothing of the program's.
class AudioFileWriter
{
public:
    static constexpr int sampleRate = 44100;
    static constexpr int channelCount = 2;

    virtual ~AudioFileWriter() = default;

    // False for the stand-in where the system's encoder cannot be used.
    virtual bool isAvailable() const = 0;
    // Creates `path`, which must not exist yet, readable by the user only,
    // and writes the file's header. False (see errorString()) on failure.
    virtual bool open(const QString &path) = 0;
    // Encodes `frameCount` interleaved stereo frames at `sampleRate`.
    virtual bool write(const float *frames, qsizetype frameCount) = 0;
    // Hands what is encoded so far to the disk, so a crash loses at most the
    // fragment in progress.
    virtual bool flushToDisk() = 0;
    // Ends the file: the encoder drained, the trailer written once, then
    // rewritten without fragments as a plain M4A (a temporary file renamed
    // over it, no re-encoding). The writer is closed afterwards either way.
    virtual bool finish() = 0;
    virtual QString errorString() const = 0;

    // Makes a fragmented file that was never finished (its writer died)
    // a plain M4A holding every complete fragment, in place. False when it
    // holds no playable audio.
    virtual bool recover(const QString &path) = 0;
};
