#pragma once

#include "Features/Onboarding/Views/VideoFrameConverter.h"
#include "Foundation/System/OneShotTimer.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class QMediaPlayer;
class QVideoFrame;
class QVideoSink;

// Plays a video file silently and without end, painting each frame so that
// it fills the view (cropped, aspect ratio kept). The player has no audio
// output at all, so nothing can be heard.
//
// The media stack (the player and Qt's media plugin with its decoders) is
// costly to load and to keep, so the player is made only once the view has
// been painted and stayed shown for `startDelay`, and is destroyed when the
// view is hidden. Until its first frame the view paints nothing, and what
// lies under it (the caller's still picture) shows.
class VideoPlayerView : public QWidget
{
    Q_OBJECT

public:
    // Long enough that a screen shown only for a moment (the short loading
    // screen of a signed-in start) never loads the media stack.
    static constexpr std::chrono::milliseconds startDelay{600};

    // Without `timers`, the wall clock's.
    explicit VideoPlayerView(const QString &videoPath, QWidget *parent = nullptr, OneShotTimerFactory timers = {});
    ~VideoPlayerView() override;

    // A vertical gradient laid over every frame, from the view's top to its
    // bottom. It is drawn while the frame is converted, so the full-size
    // picture is drawn only once per frame.
    void setOverlayGradient(const QColor &top, const QColor &bottom);

    // How often the video has reached its end and started again.
    int loopCount() const { return m_loopCount; }
    bool hasFrame() const { return !m_frame.isNull(); }
    // Null while the view does not play (not yet painted, hidden, failed).
    QMediaPlayer *player() const { return m_player; }

Q_SIGNALS:
    // The file cannot be played; the view shows nothing from now on.
    void playbackFailed();
    void framePresented();
    // The player was released and its last frame dropped: the view shows
    // nothing until it plays again.
    void frameDropped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startPlayer();
    void releasePlayer();
    void restartAtEnd();
    void presentFrame(const QVideoFrame &frame);
    // The part of a frame of `frameSize` that fills the view.
    QRectF visibleSource(const QSizeF &frameSize) const;

    QString m_videoPath;
    std::unique_ptr<OneShotTimer> m_startTimer;
    QMediaPlayer *m_player = nullptr;
    QVideoSink *m_sink = nullptr;
    VideoFrameConverter m_converter;
    VideoFrameConverter::Gradient m_overlay;
    QImage m_frame;
    int m_loopCount = 0;
    bool m_restartQueued = false;
    bool m_failed = false;
};
