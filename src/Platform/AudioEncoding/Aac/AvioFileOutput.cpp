/*
 * Creates an output file with POSIX open and wraps its descriptor in a libavformat write context
 * whose buffer and callbacks come from here. syncToDisk pushes the context's buffer into the file
 * and the file to the disk, and close does that once more before freeing the context and closing
 * the descriptor.
 */
#include "Platform/AudioEncoding/Aac/AvioFileOutput.h"

#include "Platform/Libav/AvioFileCallbacks.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int bufferSize = 64 * 1024;

} // namespace

AvioFileOutput::~AvioFileOutput()
{
    close();
}

bool AvioFileOutput::create(const QString &path)
{
    close();
    // With O_CREAT, O_EXCL fails when anything already has the name, a link included; O_NOFOLLOW
    // also refuses a link as the last component.
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  S_IRUSR | S_IWUSR);
    if (m_fd < 0)
        return fail(QStringLiteral("cannot create ") + path, errno);
    // The mode asked for is cut by the umask, never widened: pin it.
    ::fchmod(m_fd, S_IRUSR | S_IWUSR);

    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    m_context = buffer ? avio_alloc_context(buffer, bufferSize, 1, &m_fd, nullptr, AvioFileCallbacks::write,
                                            AvioFileCallbacks::seek)
                       : nullptr;
    if (!m_context) {
        // The context was never made, so it does not own the buffer yet and it is freed by hand.
        av_free(buffer);
        close();
        m_error = QStringLiteral("out of memory");
        return false;
    }
    return true;
}

bool AvioFileOutput::syncToDisk()
{
    if (!m_context)
        return false;
    avio_flush(m_context);
    // avio keeps a write failure as a negated errno in error; AVUNERROR turns it back so strerror
    // can describe it.
    if (m_context->error < 0)
        return fail(QStringLiteral("cannot write the file"), AVUNERROR(m_context->error));
    if (::fsync(m_fd) != 0)
        return fail(QStringLiteral("cannot sync the file"), errno);
    return true;
}

bool AvioFileOutput::close()
{
    bool ok = true;
    if (m_context) {
        ok = syncToDisk();
        av_freep(&m_context->buffer);
        avio_context_free(&m_context);
    }
    if (m_fd >= 0) {
        // A close error is reported only when the sync succeeded, so the first failure's message
        // is the one kept.
        if (::close(m_fd) != 0 && ok)
            ok = fail(QStringLiteral("cannot close the file"), errno);
        m_fd = -1;
    }
    return ok;
}

bool AvioFileOutput::fail(const QString &what, int error)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}
