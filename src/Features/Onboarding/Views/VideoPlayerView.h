#pragma once

#include "Foundation/System/OneShotTimer.h"
#include "Platform/VideoDecoding/VideoDecoder.h"
#include "Platform/VideoDecoding/VideoDecoderFactory.h"
#include "Platform/VideoDecoding/VideoPicturePainter.h"

#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class LoopingVideoPlayer;

// Plays a video file silently and without end, painting each frame so that
// it fills the view (cropped, aspect ratio kept). The decoder hands out the
// shown part of each frame at its own pixels; it is turned into RGB and
// enlarged as it is painted, straight into the window's backing store.
//
// The decoders (the system's libraries, loaded with the first decoder) are
// costly to load and to keep, so the player is made only once the view has
// been painted and stayed shown for `startDelay`, and is released, with the
// decoders, when the view is hidden. Until its first frame the view paints
// nothing, and what lies under it (the caller's still picture) shows.
class VideoPlayerView : public QWidget
{
    Q_OBJECT

public:
    // Long enough that a screen shown only for a moment (the short loading
    // screen of a signed-in start) never loads the decoders.
    static constexpr std::chrono::milliseconds startDelay{600};

    // Without `timers`, the wall clock's; without `decoders`, the system's
    // (`VideoDecoderFactory`).
    explicit VideoPlayerView(const QString &videoPath, QWidget *parent = nullptr, OneShotTimerFactory timers = {},
                             VideoDecoderSource decoders = {});
    ~VideoPlayerView() override;

    // A vertical gradient laid over every frame, from the view's top to its
    // bottom. It is drawn while the frame is converted, so the full-size
    // picture is drawn only once per frame.
    void setOverlayGradient(const QColor &top, const QColor &bottom);

    // How often the video has reached its end and started again.
    int loopCount() const;
    bool hasFrame() const;
    // Null while the view does not play (not yet painted, hidden, failed).
    LoopingVideoPlayer *player() const { return m_player; }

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
    void resizeEvent(QResizeEvent *event) override;

private:
    void startPlayer();
    void releasePlayer();
    void fail(const QString &reason);
    VideoPictureFormat pictureFormat() const;

    QString m_videoPath;
    OneShotTimerFactory m_timers;
    VideoDecoderSource m_decoders;
    std::unique_ptr<OneShotTimer> m_startTimer;
    LoopingVideoPlayer *m_player = nullptr;
    VideoPicturePainter m_painter;
    QColor m_overlayTop = Qt::transparent;
    QColor m_overlayBottom = Qt::transparent;
    bool m_shownFrame = false;
    bool m_failed = false;
};
