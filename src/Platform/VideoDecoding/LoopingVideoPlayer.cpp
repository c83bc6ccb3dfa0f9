/*
 * Runs a decode-and-show cycle across two threads. start() queues the first job, which also opens
 * the file, on a worker thread. decoded() runs on the owner's thread and shows the frame at once
 * or parks it in m_ready. show() swaps pictures, arms the timer and queues the next decode into
 * the picture it just replaced. When the timer fires, due() shows the parked frame, or marks it
 * overdue so that decoded() shows it on arrival.
 */
#include "Platform/VideoDecoding/LoopingVideoPlayer.h"

#include "Foundation/System/QtOneShotTimer.h"

#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

using namespace Qt::StringLiterals;

LoopingVideoPlayer::LoopingVideoPlayer(std::shared_ptr<VideoDecoder> decoder, QString path,
                                       OneShotTimerFactory timers, QObject *parent)
    : QObject(parent)
    , m_decoder(std::move(decoder))
    , m_path(std::move(path))
    , m_timer((timers ? timers : QtOneShotTimer::factory())())
{
    // Finishing a job calls decoded() through the owner's event loop, not on the worker.
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &LoopingVideoPlayer::decoded);
}

LoopingVideoPlayer::~LoopingVideoPlayer()
{
    stop();
}

void LoopingVideoPlayer::stop()
{
    m_stopped = true;
    m_timer->cancel();
    // A job still running then finishes without calling decoded(), and it drops its own share of
    // the decoder.
    m_watcher.disconnect(this);
    m_ready.reset();
    m_decoder.reset();
}

void LoopingVideoPlayer::setPictureFormat(const VideoPictureFormat &format)
{
    m_format = format;
}

void LoopingVideoPlayer::start()
{
    // Only the first call starts decoding; it is ignored after stop() or a failure.
    if (m_opened || m_stopped || !m_decoder)
        return;
    decodeNext(VideoPicture());
}

void LoopingVideoPlayer::decodeNext(VideoPicture into)
{
    if (!m_decoder)
        return;
    // The job owns the decoder as long as it runs, so deleting the player
    // never waits for it.
    const bool open = !m_opened;
    // Only the first job opens the file.
    m_opened = true;
    m_watcher.setFuture(QtConcurrent::run(
        [decoder = m_decoder, path = m_path, format = m_format, open, picture = std::move(into)]() mutable {
            Decoded result;
            if (open && !decoder->open(path)) {
                result.error = decoder->errorString();
                return result;
            }
            result.frame = decoder->decodeNext(format, picture);
            if (!result.frame)
                result.error = decoder->errorString();
            result.picture = std::move(picture);
            return result;
        }));
}

void LoopingVideoPlayer::decoded()
{
    // Taken, not copied.
    Decoded next = m_watcher.future().takeResult();
    // No further decode is queued, so playing ends here.
    if (!next.frame) {
        m_stopped = true;
        m_timer->cancel();
        emit failed(next.error.isEmpty() ? u"the video cannot be decoded"_s : next.error);
        return;
    }
    // The first frame, and one whose time has already passed, is shown as soon as it arrives.
    if (m_shown.isNull() || m_overdue) {
        show(std::move(next));
        return;
    }
    m_ready = std::move(next);
}

void LoopingVideoPlayer::due()
{
    if (!m_ready) {
        // The frame is late; decoded() shows it as soon as it comes.
        m_overdue = true;
        return;
    }
    Decoded next = std::move(*m_ready);
    m_ready.reset();
    show(std::move(next));
}

void LoopingVideoPlayer::show(Decoded next)
{
    m_overdue = false;
    std::swap(m_shown, next.picture);
    // Copied before `next` is taken apart by the later move.
    const DecodedVideoFrame frame = *next.frame;
    if (frame.startsAgain) {
        ++m_loopCount;
        emit startedAgain();
    }
    // The timer counts whole milliseconds: what rounding leaves over is
    // carried to the next frame, so that 15 frames take a second, not 1005 ms.
    const std::chrono::microseconds owed = frame.duration + m_carried;
    // At least a millisecond. For example, 66 667 µs rounds to 67 ms and carries −333 µs, so the
    // next frame owes 66 334 µs and gets 66 ms.
    const auto stays = std::max(std::chrono::round<std::chrono::milliseconds>(owed), std::chrono::milliseconds(1));
    m_carried = owed - stays;
    m_timer->start(stays, [this] { due(); });
    // The picture just replaced is decoded into next.
    decodeNext(std::move(next.picture));
    emit frameShown();
}
