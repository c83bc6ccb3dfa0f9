#include "Features/Onboarding/Views/VideoPlayerView.h"

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/QtOneShotTimer.h"

#include <QMediaPlayer>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <cmath>

using namespace Qt::StringLiterals;

VideoPlayerView::VideoPlayerView(const QString &videoPath, QWidget *parent, OneShotTimerFactory timers)
    : QWidget(parent)
    , m_videoPath(videoPath)
    , m_startTimer((timers ? timers : QtOneShotTimer::factory())())
{
    setObjectName(u"VideoPlayerView"_s);
}

VideoPlayerView::~VideoPlayerView()
{
    m_startTimer->cancel();
    if (m_player)
        m_player->stop();
}

void VideoPlayerView::setOverlayGradient(const QColor &top, const QColor &bottom)
{
    m_overlay = {top, bottom};
}

void VideoPlayerView::startPlayer()
{
    if (m_player || m_failed || !isVisible())
        return;
    KLOG_DEBUG(UI, u"Background video starts"_s);
    m_player = new QMediaPlayer(this);
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoPlayerView::presentFrame);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        if (m_failed)
            return;
        m_failed = true;
        KLOG_WARNING(UI, u"Background video cannot play: "_s + message);
        emit playbackFailed();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia && !m_failed) {
            m_failed = true;
            emit playbackFailed();
            return;
        }
        if (status == QMediaPlayer::EndOfMedia)
            restartAtEnd();
    });
    m_player->setSource(QUrl::fromLocalFile(m_videoPath));
    m_player->play();
}

void VideoPlayerView::restartAtEnd()
{
    // The ffmpeg back end ignores an infinite loop count; starting over
    // from outside the status change keeps the loop going. The end can be
    // reported twice, so only a player that is not playing is restarted.
    if (m_restartQueued)
        return;
    m_restartQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_restartQueued = false;
        if (!m_player || m_player->playbackState() == QMediaPlayer::PlayingState)
            return;
        ++m_loopCount;
        KLOG_DEBUG(UI, u"Background video starts again (pass %1)"_s.arg(m_loopCount + 1));
        m_player->stop();
        // From the start, whatever position the stop left behind.
        m_player->setPosition(0);
        m_player->play();
    });
}

void VideoPlayerView::releasePlayer()
{
    m_startTimer->cancel();
    if (m_player) {
        KLOG_DEBUG(UI, u"Background video released"_s);
        // Possibly inside one of the player's own signals (a failure hides the view).
        m_player->stop();
        m_player->disconnect(this);
        m_sink->disconnect(this);
        m_player->deleteLater();
        m_sink->deleteLater();
        m_player = nullptr;
        m_sink = nullptr;
    }
    if (!m_frame.isNull()) {
        m_frame = QImage();
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        emit frameDropped();
    }
}

void VideoPlayerView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    releasePlayer();
}

QRectF VideoPlayerView::visibleSource(const QSizeF &frameSize) const
{
    // Aspect fill: the frame is scaled to cover the view and centred, so
    // the view shows this much of it.
    if (width() <= 0 || height() <= 0)
        return QRectF(QPointF(0, 0), frameSize);
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QSizeF shown(width() / scale, height() / scale);
    return QRectF((frameSize.width() - shown.width()) / 2, (frameSize.height() - shown.height()) / 2,
                  shown.width(), shown.height());
}

void VideoPlayerView::presentFrame(const QVideoFrame &frame)
{
    if (!frame.isValid() || !m_player)
        return;
    // Converted straight to the view's size in device pixels, so painting
    // is a plain copy.
    const qreal ratio = devicePixelRatioF();
    const QSize shownSize(std::max(1, int(std::lround(width() * ratio))),
                          std::max(1, int(std::lround(height() * ratio))));
    const QRect source = visibleSource(QSizeF(frame.size())).toAlignedRect();
    const bool first = m_frame.isNull();
    if (!m_converter.convert(frame, source, shownSize, m_overlay, m_frame)) {
        if (first)
            m_frame = QImage();
        return;
    }
    m_frame.setDevicePixelRatio(ratio);
    if (first)
        setAttribute(Qt::WA_OpaquePaintEvent);
    update();
    emit framePresented();
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    if (m_frame.isNull()) {
        // What lies under the view shows until the first frame. Painted
        // and shown, the view gets its player a moment later.
        if (!m_player && !m_failed && !m_startTimer->isActive())
            m_startTimer->start(startDelay, [this] { startPlayer(); });
        return;
    }
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), m_frame);
}
