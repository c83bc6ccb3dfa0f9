#include "Features/Onboarding/Views/VideoPlayerView.h"

#include "Features/Onboarding/Views/VideoFrameConverter.h"
#include "Foundation/Logging/Logger.h"

#include <QLinearGradient>
#include <QMediaPlayer>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

using namespace Qt::StringLiterals;

VideoPlayerView::VideoPlayerView(const QString &videoPath, QWidget *parent)
    : QWidget(parent)
    , m_player(new QMediaPlayer(this))
    , m_sink(new QVideoSink(this))
{
    setObjectName(u"VideoPlayerView"_s);
    setAttribute(Qt::WA_OpaquePaintEvent);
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
        if (status != QMediaPlayer::EndOfMedia)
            return;
        // The ffmpeg back end ignores an infinite loop count; starting over
        // from outside the status change keeps the loop going. The end can be
        // reported twice, so only a player that is not playing is restarted.
        if (m_restartQueued)
            return;
        m_restartQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_restartQueued = false;
            if (m_player->playbackState() == QMediaPlayer::PlayingState)
                return;
            ++m_loopCount;
            KLOG_DEBUG(UI, u"Background video starts again (pass %1)"_s.arg(m_loopCount + 1));
            m_player->stop();
            // From the start, whatever position the stop left behind.
            m_player->setPosition(0);
            m_player->play();
        });
    });
    m_player->setSource(QUrl::fromLocalFile(videoPath));
    m_player->play();
}

VideoPlayerView::~VideoPlayerView()
{
    m_player->stop();
}

void VideoPlayerView::setOverlayGradient(const QColor &top, const QColor &bottom)
{
    m_overlayTop = top;
    m_overlayBottom = bottom;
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
    if (!frame.isValid())
        return;
    m_frame = VideoFrameConverter::toImage(frame);
    if (m_frame.isNull())
        return;
    if (m_overlayTop.alpha() > 0 || m_overlayBottom.alpha() > 0) {
        const QRectF shown = visibleSource(m_frame.size());
        QPainter painter(&m_frame);
        QLinearGradient gradient(0, shown.top(), 0, shown.bottom());
        gradient.setColorAt(0.0, m_overlayTop);
        gradient.setColorAt(1.0, m_overlayBottom);
        painter.fillRect(m_frame.rect(), gradient);
    }
    update();
    emit framePresented();
}

void VideoPlayerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Fill the view, cropping what overflows on one axis. The frames are
    // soft colour fields, so the fast scaling loses nothing visible.
    painter.drawImage(QRectF(rect()), m_frame, visibleSource(m_frame.size()));
}
