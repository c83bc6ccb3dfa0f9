/*
 * Drives a looping player that is made late and dropped early. The first paint without a frame
 * arms a one-shot timer, the timer calls startPlayer, and the player's frameShown signal triggers
 * repaints that draw its current frame through the picture painter. Hiding or failing releases the
 * player and drops the last frame. The view's size in device pixels and the overlay gradient go to
 * the player whenever either changes. A failure is latched in m_failed, so after it the view
 * neither restarts nor reports again.
 */
#include "Features/Onboarding/Views/VideoPlayerView.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"
#include "Platform/VideoDecoding/LoopingVideoPlayer.h"

#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

// Empty factories fall back to the Qt timer and the system decoder factory. The start timer is
// made from whichever timer factory was kept, so m_timers must be set up before m_startTimer,
// which their declaration order ensures.
VideoPlayerView::VideoPlayerView(const QString &videoPath, QWidget *parent, OneShotTimerFactory timers,
                                 VideoDecoderSource decoders)
    : QWidget(parent)
    , m_videoPath(videoPath)
    , m_timers(timers ? std::move(timers) : QtOneShotTimer::factory())
    , m_decoders(decoders ? std::move(decoders) : VideoDecoderSource([] { return VideoDecoderFactory::create(); }))
    , m_startTimer(m_timers())
{
    setObjectName(u"VideoPlayerView"_s);
}

VideoPlayerView::~VideoPlayerView()
{
    // A pending start is cancelled before the members are destroyed.
    m_startTimer->cancel();
}

void VideoPlayerView::setOverlayGradient(const QColor &top, const QColor &bottom)
{
    m_overlayTop = top;
    m_overlayBottom = bottom;
    // Before the player exists there is nothing to update, since startPlayer reads the gradient
    // itself.
    if (m_player)
        m_player->setPictureFormat(pictureFormat());
}

int VideoPlayerView::loopCount() const
{
    return m_player ? m_player->loopCount() : 0;
}

bool VideoPlayerView::hasFrame() const
{
    return m_player && !m_player->currentFrame().isNull();
}

VideoPictureFormat VideoPlayerView::pictureFormat() const
{
    // Shown at the view's size in device pixels.
    const qreal ratio = devicePixelRatioF();
    // Rounded to device pixels and never below 1 each way, so a view not yet laid out still asks
    // for a 1x1 picture; e.g. width 201 at ratio 1.5 is 301.5, which becomes 302.
    const QSize size(std::max(1, int(std::lround(width() * ratio))), std::max(1, int(std::lround(height() * ratio))));
    return {size, m_overlayTop, m_overlayBottom};
}

void VideoPlayerView::startPlayer()
{
    // At most one player, none after a failure, and none for a view hidden again before the timer
    // fired.
    if (m_player || m_failed || !isVisible())
        return;
    std::shared_ptr<VideoDecoder> decoder = m_decoders();
    // A missing or unavailable decoder fails the view in the same way as a player error.
    if (!decoder || !decoder->isAvailable()) {
        fail(decoder ? decoder->errorString() : u"no decoder"_s);
        return;
    }
    KLOG_DEBUG(UI, u"Background video starts"_s);
    m_player = new LoopingVideoPlayer(std::move(decoder), m_videoPath, m_timers, this);
    // The format is set before start is called, so the player has the view's size and gradient
    // from the outset.
    m_player->setPictureFormat(pictureFormat());
    connect(m_player, &LoopingVideoPlayer::failed, this, &VideoPlayerView::fail);
    connect(m_player, &LoopingVideoPlayer::startedAgain, this, [this] {
        KLOG_DEBUG(UI, u"Background video starts again (pass %1)"_s.arg(loopCount() + 1));
    });
    connect(m_player, &LoopingVideoPlayer::frameShown, this, [this] {
        // On the first frame the view turns opaque, so Qt stops painting what lies under it, which
        // showed through until now.
        if (!m_shownFrame) {
            m_shownFrame = true;
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
        update();
        emit framePresented();
    });
    m_player->start();
}

void VideoPlayerView::fail(const QString &reason)
{
    // Reported only once; any later failure signal is ignored.
    if (m_failed)
        return;
    m_failed = true;
    KLOG_WARNING(UI, u"Background video cannot play: "_s + reason);
    releasePlayer();
    emit playbackFailed();
}

void VideoPlayerView::releasePlayer()
{
    m_startTimer->cancel();
    if (m_player) {
        KLOG_DEBUG(UI, u"Background video released"_s);
        // Possibly inside one of the player's own signals. The decoder goes
        // with the player (or with a frame still being decoded), and the
        // decoding libraries with the last decoder.
        m_player->disconnect(this);
        m_player->stop();
        m_player->deleteLater();
        m_player = nullptr;
    }
    // Only a shown frame made the view opaque. Clearing that lets what lies under the view show
    // again and tells listeners the picture is gone.
    if (m_shownFrame) {
        m_shownFrame = false;
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        update();
        emit frameDropped();
    }
}

void VideoPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden view gives up its player and decoders; a later paint starts it again through the
    // timer.
    releasePlayer();
}

void VideoPlayerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize before the player exists needs nothing, since startPlayer reads the current size.
    if (m_player)
        m_player->setPictureFormat(pictureFormat());
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    // Each paint without a frame arms the start timer, unless a player exists, the view failed, or
    // the countdown is already running, so repeated paints do not push the start back.
    if (!hasFrame()) {
        // What lies under the view shows until the first frame. Painted
        // and shown, the view gets its player a moment later.
        if (!m_player && !m_failed && !m_startTimer->isActive())
            m_startTimer->start(startDelay, [this] { startPlayer(); });
        return;
    }
    QPainter painter(this);
    // Until the frame of a new size arrives, the last one is stretched.
    m_painter.draw(painter, rect(), m_player->currentFrame());
}
