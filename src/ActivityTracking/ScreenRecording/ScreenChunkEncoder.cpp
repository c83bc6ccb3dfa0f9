#include "ActivityTracking/ScreenRecording/ScreenChunkEncoder.h"

#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"
#include "Foundation/Files/UserOwnedFile.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/VideoEncoding/VideoChunkWriter.h"

#include <QFile>

#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

ScreenChunkEncoder::ScreenChunkEncoder(std::shared_ptr<WindowCapture> capture, VideoChunkWriterSource writers)
    : m_capture(std::move(capture))
    , m_writers(std::move(writers))
{
}

ScreenChunkEncoder::~ScreenChunkEncoder() = default;

namespace {

// `from`'s pixels in `into`, written over its own when it has the size and
// format and holds them alone.
void copyPixels(QImage &into, const QImage &from)
{
    if (into.size() == from.size() && into.format() == from.format() && into.isDetached()
        && into.bytesPerLine() == from.bytesPerLine())
        std::memcpy(into.bits(), from.constBits(), size_t(from.sizeInBytes()));
    else
        into = from.copy();
}

} // namespace

bool ScreenChunkEncoder::open(const QString &path, const QRect &area)
{
    m_writer.reset();
    m_grab = Grab::none;
    m_holding = false;
    m_writeFailed = false;
    m_frameCount = 0;
    // The display's picture now sizes the chunk.
    const int into = m_current < 0 ? 0 : m_current;
    if (!m_capture || !m_capture->captureScreenInto(m_frames[into], area)) {
        m_error = u"No display found"_s;
        return false;
    }
    m_current = into;
    const QImage &first = m_frames[into];
    std::unique_ptr<VideoChunkWriter> writer = m_writers ? m_writers() : nullptr;
    if (!writer || !writer->open(path, first.width(), first.height())) {
        m_error = u"Failed to setup asset writer: "_s + (writer ? writer->errorString() : u"no writer"_s);
        return false;
    }
    m_writer = std::move(writer);
    m_path = path;
    m_area = area;
    m_error.clear();
    return true;
}

void ScreenChunkEncoder::grabFrame()
{
    m_grab = Grab::none;
    if (!m_writer || m_current < 0)
        return;
    // Into the picture not held: the held one waits for this one's mask.
    m_grab = m_capture->captureScreenInto(m_frames[1 - m_current], m_area) ? Grab::read : Grab::unreadable;
}

bool ScreenChunkEncoder::appendGrabbedFrame(const ScreenFrameMask &mask)
{
    if (!m_writer || m_grab == Grab::none)
        return false;
    const int next = 1 - m_current;
    // A display that could not be read gives the last picture again, as it
    // was read: the held one is about to be masked in place.
    if (m_grab == Grab::unreadable)
        copyPixels(m_frames[next], m_frames[m_current]);
    m_grab = Grab::none;
    const bool written = writeHeldFrame(mask);
    // Masked afresh each time: a repeated frame follows the windows as they are now.
    m_current = next;
    m_holding = true;
    m_heldMask = mask;
    return written;
}

bool ScreenChunkEncoder::writeHeldFrame(const ScreenFrameMask &nextMask)
{
    if (!m_holding)
        return true;
    m_holding = false;
    QImage &held = m_frames[m_current];
    m_heldMask.unitedWith(nextMask).paintOver(held);
    if (!m_writer->appendFrame(held, m_frameCount)) {
        m_error = m_writer->errorString();
        m_writeFailed = true;
        return false;
    }
    ++m_frameCount;
    return true;
}

QString ScreenChunkEncoder::finish(const ScreenFrameMask &lastMask)
{
    if (!m_writer)
        return {};
    writeHeldFrame(lastMask);
    bool clean = !m_writeFailed;
    if (!m_writer->finish()) {
        m_error = u"Screen chunk finalization failed: "_s + m_writer->errorString();
        clean = false;
    }
    m_writer.reset();
    m_grab = Grab::none;
    const QString finished = ScreenChunkFolder::finishedPath(m_path);
    const QString written = std::exchange(m_path, QString());
    if (!UserOwnedFile::isRegularFile(written))
        return {};
    const QByteArray writtenName = QFile::encodeName(written);
    // A frame or the trailer lost (a full disk): no player can read it, so
    // it is never sent.
    if (!clean) {
        ::unlink(writtenName.constData());
        return {};
    }
    if (std::rename(writtenName.constData(), QFile::encodeName(finished).constData()) != 0)
        return {};
    return finished;
}

void ScreenChunkEncoder::release()
{
    m_frames = {};
    m_current = -1;
    m_grab = Grab::none;
    m_holding = false;
    if (m_capture)
        m_capture->releaseScreenBuffers();
}
