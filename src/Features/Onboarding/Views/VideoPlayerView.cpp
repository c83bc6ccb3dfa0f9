#include "Features/Onboarding/Views/VideoPlayerView.h"

#include "Foundation/Logging/Logger.h"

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
        // from outside the status change keeps the loop going.
        QTimer::singleShot(0, this, [this] {
            ++m_loopCount;
            m_player->stop();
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

void VideoPlayerView::presentFrame(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    m_frame = frame.toImage();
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
    // Fill the view, cropping what overflows on one axis.
    const QSizeF frameSize = m_frame.size();
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QSizeF drawn = frameSize * scale;
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    painter.drawImage(target, m_frame);
}
