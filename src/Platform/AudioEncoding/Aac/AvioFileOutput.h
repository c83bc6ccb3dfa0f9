#pragma once

#include <QString>

struct AVIOContext;

// A file that libavformat writes through, created by us: exclusively (an
// existing file or a link in its place is an error) and readable by the user
// only from the first byte, which avio_open cannot promise.
class AvioFileOutput
{
public:
    AvioFileOutput() = default;
    ~AvioFileOutput();
    AvioFileOutput(const AvioFileOutput &) = delete;
    AvioFileOutput &operator=(const AvioFileOutput &) = delete;

    // False, with `errorString()` set, when the file exists or cannot be made.
    bool create(const QString &path);
    // For AVFormatContext::pb; owned here.
    AVIOContext *context() const noexcept { return m_context; }
    // What the context holds goes to the file, and the file to the disk.
    bool syncToDisk();
    // Flushes and closes; the file stays. Safe to call twice.
    bool close();
    const QString &errorString() const noexcept { return m_error; }

private:
    bool fail(const QString &what, int error);

    int m_fd = -1;
    AVIOContext *m_context = nullptr;
    QString m_error;
};
