#pragma once

#include "Features/Onboarding/Views/VideoPlayerView.h"
#include "Foundation/System/OneShotTimer.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

// The backdrop of the welcome, onboarding and waiting screens: the looping,
// silent background video (or, without one, the still image) under a warm
// darkening gradient, with the caller's content on top. The still shows
// until the video's first frame, which comes a moment after the first paint
// (see VideoPlayerView).
class OnboardingBackgroundView : public QWidget
{
    Q_OBJECT

public:
    // Takes ownership of `content` (or, when null, of what setContent()
    // gives later), which fills the whole area. Plays the shipped video when
    // it is installed.
    explicit OnboardingBackgroundView(QWidget *content, QWidget *parent = nullptr);
    // Plays the video at `videoPath`; an empty path or a file that cannot be
    // played gives the still image. `timers` delay and pace the video (the
    // wall clock's without them); `decoders` decode it (the system's
    // without them).
    OnboardingBackgroundView(QWidget *content, const QString &videoPath, QWidget *parent = nullptr,
                             OneShotTimerFactory timers = {}, VideoDecoderSource decoders = {});
    ~OnboardingBackgroundView() override;

    // The content, once: best made with this view as its parent, which
    // spares styling it twice.
    void setContent(QWidget *content);
    // Null when there is no video to play.
    VideoPlayerView *videoView() const { return m_video; }
    // The still shows where there is no video and until its first frame.
    bool isShowingStill() const { return !m_video || !m_video->hasFrame(); }

    // The content's: the backdrop itself needs no room.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showStill();
    void videoFrameShown(bool shown);

    QPointer<VideoPlayerView> m_video;
    QWidget *m_content = nullptr;
    QPixmap m_scaledStill; // with the gradient drawn in
    QSize m_stillSize;
    bool m_videoShown = false;
};
