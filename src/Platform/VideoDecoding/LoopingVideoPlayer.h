#pragma once

#include "Foundation/System/OneShotTimer.h"
#include "Platform/VideoDecoding/VideoDecoder.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Plays a video file without end through a `VideoDecoder`: frames are
// decoded on a worker thread one ahead of the screen and shown at their
// times, paced by a one-shot timer on the owner's thread. The player keeps
// two pictures and decodes into the one not shown, so a frame costs no
// allocation and no copy beyond the decoder's own writing.
//
// Deleting the player stops it.
class LoopingVideoPlayer : public QObject
{
    Q_OBJECT

public:
    // Without `timers`, the wall clock's.
    LoopingVideoPlayer(std::shared_ptr<VideoDecoder> decoder, QString path, OneShotTimerFactory timers = {},
                       QObject *parent = nullptr);
    ~LoopingVideoPlayer() override;

    // Applies from the next frame decoded.
    void setPictureFormat(const VideoPictureFormat &format);
    void start();
    // Shows no further frame and drops the decoder; a frame still being
    // decoded keeps it until it is done. For good: the player is not started
    // again.
    void stop();

    // Null until the first frame.
    const VideoPicture &currentFrame() const { return m_shown; }
    // How often the video has reached its end and started again.
    int loopCount() const { return m_loopCount; }

Q_SIGNALS:
    void frameShown();
    void startedAgain();
    // The file cannot be opened or a frame cannot be decoded; the player
    // stops.
    void failed(const QString &reason);

private:
    struct Decoded
    {
        std::optional<DecodedVideoFrame> frame;
        VideoPicture picture;
        QString error;
    };

    void decodeNext(VideoPicture into);
    void decoded();
    void show(Decoded next);
    void due();

    std::shared_ptr<VideoDecoder> m_decoder;
    QString m_path;
    std::unique_ptr<OneShotTimer> m_timer;
    QFutureWatcher<Decoded> m_watcher;
    VideoPictureFormat m_format;
    VideoPicture m_shown;
    std::optional<Decoded> m_ready; // decoded, waiting for its time
    std::chrono::microseconds m_carried{0}; // what the timer's whole milliseconds left over
    bool m_opened = false;
    bool m_overdue = false; // its time came before the frame
    bool m_stopped = false; // failed, or stopped by its owner
    int m_loopCount = 0;
};
