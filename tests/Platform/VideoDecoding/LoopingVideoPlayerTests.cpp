#include "Foundation/System/Bundle.h"
#include "ManualTimers.h"
#include "Platform/VideoDecoding/LoopingVideoPlayer.h"
#include "Platform/VideoDecoding/VideoDecoderFactory.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The player shows the shipped video's frames at their times, on the test's
// clock, decoding each into the picture not shown.
namespace {

QString shippedVideo()
{
    return Bundle::main().pathForResource(u"kestrin-kv-video.mp4"_s);
}

// 15 frames a second: each frame stays 66.7 ms, 67 or 66 on the timer.
constexpr std::chrono::milliseconds kFrame{67};

} // namespace

class LoopingVideoPlayerTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsEachFrameAtItsTime()
    {
        ManualTimers timers;
        LoopingVideoPlayer player(VideoDecoderFactory::create(), shippedVideo(), timers.factory());
        player.setPictureFormat({QSize(320, 180)});
        QSignalSpy shown(&player, &LoopingVideoPlayer::frameShown);
        player.start();
        // The first frame shows as soon as it is decoded.
        QVERIFY(shown.wait(5'000));
        // The part of the frame that covers 320x180: all of it, at its own pixels.
        QCOMPARE(player.currentFrame().size, QSize(640, 360));
        const uchar *firstPicture = player.currentFrame().y.data();

        // The next one waits for its time, however early it is ready.
        QTest::qWait(50);
        timers.advance(kFrame - 1ms);
        QCOMPARE(shown.count(), 1);
        timers.advance(1ms);
        QTRY_COMPARE(shown.count(), 2);
        const uchar *secondPicture = player.currentFrame().y.data();
        QVERIFY(secondPicture != firstPicture);

        // Two pictures take turns: the third frame is decoded into the first's.
        timers.advance(kFrame);
        QTRY_COMPARE(shown.count(), 3);
        QCOMPARE(player.currentFrame().y.data(), firstPicture);
    }

    void fifteenFramesTakeASecond()
    {
        ManualTimers timers;
        LoopingVideoPlayer player(VideoDecoderFactory::create(), shippedVideo(), timers.factory());
        player.setPictureFormat({QSize(64, 36)});
        QSignalSpy shown(&player, &LoopingVideoPlayer::frameShown);
        player.start();
        QVERIFY(shown.wait(5'000));
        const std::chrono::milliseconds start = timers.now();
        // A millisecond at a time; a frame not decoded by its time is shown
        // once it is, before the clock moves on.
        while (shown.count() < 16) {
            timers.advance(1ms);
            QTRY_COMPARE(timers.activeCount(), 1);
        }
        QCOMPARE(timers.now() - start, 1000ms);
    }

    void followsThePictureFormat()
    {
        ManualTimers timers;
        LoopingVideoPlayer player(VideoDecoderFactory::create(), shippedVideo(), timers.factory());
        player.setPictureFormat({QSize(320, 180)});
        QSignalSpy shown(&player, &LoopingVideoPlayer::frameShown);
        player.start();
        QVERIFY(shown.wait(5'000));
        // The frame decoded ahead keeps the old size; the one after that has the new one.
        player.setPictureFormat({QSize(100, 200)});
        timers.advance(kFrame);
        QTRY_COMPARE(shown.count(), 2);
        timers.advance(kFrame);
        QTRY_COMPARE(shown.count(), 3);
        // The middle of the frame, which covers 100x200.
        QCOMPARE(player.currentFrame().size, QSize(180, 360));
    }

    void startsAgainAtTheEnd()
    {
        ManualTimers timers;
        LoopingVideoPlayer player(VideoDecoderFactory::create(), shippedVideo(), timers.factory());
        player.setPictureFormat({QSize(64, 36)});
        QSignalSpy shown(&player, &LoopingVideoPlayer::frameShown);
        QSignalSpy again(&player, &LoopingVideoPlayer::startedAgain);
        player.start();
        QVERIFY(shown.wait(5'000));
        // 120 frames a pass: the 121st is the first again.
        for (int frame = 2; frame <= 121; ++frame) {
            timers.advance(kFrame);
            QTRY_COMPARE(shown.count(), frame);
            QCOMPARE(again.count(), frame == 121 ? 1 : 0);
        }
        QCOMPARE(player.loopCount(), 1);
    }

    void failsOnAFileItCannotPlay()
    {
        ManualTimers timers;
        LoopingVideoPlayer player(VideoDecoderFactory::create(), u"/nonexistent/video.mp4"_s, timers.factory());
        player.setPictureFormat({QSize(64, 36)});
        QSignalSpy failed(&player, &LoopingVideoPlayer::failed);
        player.start();
        QVERIFY(failed.wait(5'000));
        QVERIFY(!failed.constFirst().constFirst().toString().isEmpty());
        QVERIFY(player.currentFrame().isNull());
        QCOMPARE(timers.activeCount(), 0);
    }
};

QTEST_GUILESS_MAIN(LoopingVideoPlayerTests)
#include "LoopingVideoPlayerTests.moc"
