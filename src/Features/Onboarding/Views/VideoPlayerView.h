#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

// Plays a video file silently and without end, painting each frame so that
// it fills the view (cropped, aspect ratio kept). The player has no audio
// output at all, so nothing can be heard.
class VideoPlayerView : public QWidget
{
    Q_OBJECT

public:
    // Starts playing at once.
    explicit VideoPlayerView(const QString &videoPath, QWidget *parent = nullptr);

    // A vertical gradient laid over every frame, from the view's top to its
    // bottom. It is drawn into the small decoded frame, so the full-size
    // picture is drawn only once per frame.
    void setOverlayGradient(const QColor &top, const QColor &bottom);
    ~VideoPlayerView() override;

    // How often the video has reached its end and started again.
    int loopCount() const { return m_loopCount; }
    bool hasFrame() const { return !m_frame.isNull(); }
    QMediaPlayer *player() const { return m_player; }

Q_SIGNALS:
    // The file cannot be played; the view shows nothing from now on.
    void playbackFailed();
    void framePresented();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void presentFrame(const QVideoFrame &frame);
    // The part of a frame of `frameSize` that fills the view.
    QRectF visibleSource(const QSizeF &frameSize) const;

    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    QImage m_frame;
    QColor m_overlayTop = Qt::transparent;
    QColor m_overlayBottom = Qt::transparent;
    int m_loopCount = 0;
    bool m_restartQueued = false;
    bool m_failed = false;
};
