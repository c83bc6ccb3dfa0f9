#include "ActivityTracking/ScreenRecording/ScreenChunkEncoder.h"

#include "ActivityTracking/ScreenRecording/ScreenChunkFolder.h"
#include "Foundation/Files/UserOwnedFile.h"
#include "Platform/ScreenCapture/WindowCapture.h"
#include "Platform/VideoEncoding/VideoChunkWriter.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

ScreenChunkEncoder::ScreenChunkEncoder(std::shared_ptr<WindowCapture> capture, VideoChunkWriterSource writers)
    : m_capture(std::move(capture))
    , m_writers(std::move(writers))
{
}

ScreenChunkEncoder::~ScreenChunkEncoder() = default;

bool ScreenChunkEncoder::open(const QString &path, const QRect &area)
{
    m_writer.reset();
    m_grabbed.reset();
    m_held.reset();
    m_frameCount = 0;
    m_lastFrame = m_capture ? m_capture->captureScreen(area) : QImage();
    if (m_lastFrame.isNull()) {
        m_error = u"No display found"_s;
        return false;
    }
    std::unique_ptr<VideoChunkWriter> writer = m_writers ? m_writers() : nullptr;
    if (!writer || !writer->open(path, m_lastFrame.width(), m_lastFrame.height())) {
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
    m_grabbed.reset();
    if (m_writer)
        m_grabbed = m_capture->captureScreen(m_area);
}

bool ScreenChunkEncoder::appendGrabbedFrame(const ScreenFrameMask &mask)
{
    if (!m_writer || !m_grabbed)
        return false;
    if (!m_grabbed->isNull())
        m_lastFrame = *m_grabbed;
    m_grabbed.reset();
    const bool written = writeHeldFrame(mask);
    // Masked afresh each time: a repeated frame follows the windows as they are now.
    m_held = HeldFrame{m_lastFrame, mask};
    return written;
}

bool ScreenChunkEncoder::writeHeldFrame(const ScreenFrameMask &nextMask)
{
    if (!m_held)
        return true;
    const HeldFrame held = std::move(*m_held);
    m_held.reset();
    if (!m_writer->appendFrame(held.mask.unitedWith(nextMask).applyTo(held.image), m_frameCount)) {
        m_error = m_writer->errorString();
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
    if (!m_writer->finish())
        m_error = u"Screen chunk finalization failed: "_s + m_writer->errorString();
    m_writer.reset();
    m_grabbed.reset();
    m_lastFrame = QImage();
    const QString finished = ScreenChunkFolder::finishedPath(m_path);
    const QString written = std::exchange(m_path, QString());
    if (!UserOwnedFile::isRegularFile(written))
        return {};
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(finished).constData()) != 0)
        return {};
    return finished;
}
