#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/VideoPlayerView.h"
#include "ManualTimers.h"
#include "Platform/VideoDecoding/LoopingVideoPlayer.h"
#include "Platform/VideoDecoding/UnavailableVideoDecoder.h"
#include "Platform/VideoDecoding/VideoPicturePainter.h"
#include "Foundation/System/Bundle.h"
#include "Platform/ImageDecoding/PreparedImageFile.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

bool decodingLibrariesMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libavcodec.so");
}

// The top rows of what the window shows (its backing store): the content
// label draws nothing there.
QImage shownTopRows(QWidget &window)
{
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(0, 0, window.width(), 40);
}

// 15 frames a second: each frame stays 66.7 ms, 67 or 66 on the timer.
constexpr std::chrono::milliseconds kFrame{67};

} // namespace

// The backdrop of the welcome and onboarding screens: the shipped video
// loops; without a playable video the still shows. The decoding libraries
// load only a moment after the first paint and go when the view hides.
class OnboardingBackgroundTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shippedVideoLoops();
    void playerWaitsForFirstPaintAndDelay();
    void hidingReleasesThePlayerAndTheDecoders();
    void withoutVideoTheStillShows_data();
    void withoutVideoTheStillShows();
    void stillIsDecodedAtAQuarterOfTheCover();
    void preparedPixelsAreThePictures();
    void logoIsScaledToTheShownWidth();
};

void OnboardingBackgroundTests::shippedVideoLoops()
{
    const QString video = OnboardingResources::backgroundVideoPath();
    QVERIFY2(QFileInfo::exists(video), "the build tree lacks share/kestrin/kestrin-kv-video.mp4");
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), video, nullptr, timers.factory());
    background.resize(800, 450);
    background.show();
    VideoPlayerView *view = background.videoView();
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    timers.advance(VideoPlayerView::startDelay);
    QVERIFY(view->player());
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFrame(), 10'000);
    QVERIFY(!background.isShowingStill());
    // The 640x360 video covers the view at its own pixels, enlarged as it
    // is painted into the window.
    QCOMPARE(background.devicePixelRatioF(), 1.0);
    QCOMPARE(view->player()->currentFrame().size, QSize(640, 360));
    const QImage enlarged = VideoPicturePainter().enlarged(view->player()->currentFrame(), background.size());
    QTRY_COMPARE(shownTopRows(background), enlarged.copy(0, 0, 800, 40));

    // Eight seconds of frames on the test's clock, one at each frame's time,
    // then the first one again.
    QSignalSpy frames(view, &VideoPlayerView::framePresented);
    for (int frame = 1; frame <= 120; ++frame) {
        timers.advance(kFrame);
        QTRY_COMPARE(frames.count(), frame);
    }
    QCOMPARE(view->loopCount(), 1);
    timers.advance(kFrame);
    QTRY_COMPARE(frames.count(), 121);
    QVERIFY(!background.isShowingStill());

    // A resized view gets frames of its new size.
    background.resize(640, 640);
    for (int frame = 122; frame <= 123; ++frame) {
        timers.advance(kFrame);
        QTRY_COMPARE(frames.count(), frame);
    }
    // Its middle 360x360.
    QCOMPARE(view->player()->currentFrame().size, QSize(360, 360));
}

void OnboardingBackgroundTests::playerWaitsForFirstPaintAndDelay()
{
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), OnboardingResources::backgroundVideoPath(), nullptr,
                                        timers.factory());
    background.resize(800, 450);
    VideoPlayerView *view = background.videoView();
    QVERIFY(view);
    // Made but never shown: nothing is loaded, nothing waits. (The earlier
    // test's decoder goes once its last frame is decoded.)
    QCoreApplication::processEvents();
    QCOMPARE(view->player(), nullptr);
    QTRY_VERIFY(!decodingLibrariesMapped());
    QCOMPARE(timers.activeCount(), 0);

    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    // Painted, the still shows and the player waits for its delay.
    QVERIFY(background.isShowingStill());
    QCOMPARE(view->player(), nullptr);
    const QImage shot = background.grab().toImage();
    QVERIFY(shot.pixelColor(2, 2) != QColor(28, 22, 26));
    timers.advance(VideoPlayerView::startDelay - std::chrono::milliseconds(1));
    QCOMPARE(view->player(), nullptr);
    QVERIFY(!decodingLibrariesMapped());
    timers.advance(std::chrono::milliseconds(1));
    QVERIFY(view->player());
    QVERIFY(decodingLibrariesMapped());
    QTRY_VERIFY_WITH_TIMEOUT(!background.isShowingStill(), 10'000);
}

void OnboardingBackgroundTests::hidingReleasesThePlayerAndTheDecoders()
{
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), OnboardingResources::backgroundVideoPath(), nullptr,
                                        timers.factory());
    background.resize(800, 450);
    background.show();
    VideoPlayerView *view = background.videoView();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    timers.advance(VideoPlayerView::startDelay);
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFrame(), 10'000);
    QPointer<LoopingVideoPlayer> player = view->player();
    QVERIFY(decodingLibrariesMapped());

    background.hide();
    QCOMPARE(view->player(), nullptr);
    QTRY_VERIFY(!player); // destroyed, not only stopped
    // The decoding libraries go with the last decoder.
    QTRY_VERIFY(!decodingLibrariesMapped());
    QVERIFY(background.isShowingStill());
    QCOMPARE(timers.activeCount(), 0);

    // Shown again, it waits once more before playing.
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    QCOMPARE(view->player(), nullptr);
    timers.advance(VideoPlayerView::startDelay);
    QVERIFY(view->player());
    QTRY_VERIFY_WITH_TIMEOUT(view->hasFrame(), 10'000);

    // Hidden before the delay is over, the player is never made.
    background.hide();
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    background.hide();
    QCOMPARE(timers.activeCount(), 0);
    QCOMPARE(view->player(), nullptr);
    QTRY_VERIFY(!decodingLibrariesMapped());
}

void OnboardingBackgroundTests::withoutVideoTheStillShows_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<bool>("decodersAvailable");
    QTest::addColumn<bool>("triesToPlay");
    QTest::newRow("no video") << QString() << true << false;
    QTest::newRow("missing file") << u"/nonexistent/kestrin-kv-video.mp4"_s << true << false;
    QTest::newRow("not a video") << u"not-a-video.mp4"_s << true << true;
    QTest::newRow("no decoders") << OnboardingResources::backgroundVideoPath() << false << true;
}

void OnboardingBackgroundTests::withoutVideoTheStillShows()
{
    QFETCH(QString, video);
    QFETCH(bool, decodersAvailable);
    QFETCH(bool, triesToPlay);
    QVERIFY(!OnboardingResources::backgroundImage().isNull());
    QTemporaryDir folder;
    if (video == u"not-a-video.mp4"_s) {
        video = folder.filePath(video);
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    VideoDecoderSource decoders;
    if (!decodersAvailable)
        decoders = [] { return std::make_shared<UnavailableVideoDecoder>(u"no decoders here"_s); };
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), video, nullptr, timers.factory(), decoders);
    background.resize(800, 450);
    QCOMPARE(background.videoView() != nullptr, triesToPlay);
    background.show();
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    if (triesToPlay) {
        QTRY_COMPARE(timers.activeCount(), 1);
        timers.advance(VideoPlayerView::startDelay);
        // The video gives up for good; the still stays.
        QTRY_VERIFY_WITH_TIMEOUT(!background.videoView(), 10'000);
        QTRY_VERIFY(!decodingLibrariesMapped());
    }
    QVERIFY(background.isShowingStill());

    // The still fills the view: its top-left corner comes from the image,
    // not from the plain fill behind it.
    const QImage shot = background.grab().toImage();
    QVERIFY(shot.pixelColor(2, 2) != QColor(28, 22, 26));
}

void OnboardingBackgroundTests::stillIsDecodedAtAQuarterOfTheCover()
{
    const QImage full = OnboardingResources::backgroundImage();
    const QImage small = OnboardingResources::backgroundImage(QSize(1100, 600));
    const QSize cover = full.size().scaled(QSize(1100, 600), Qt::KeepAspectRatioByExpanding);
    QCOMPARE(small.size(), QSize(cover.width() / 4, cover.height() / 4));
    // Still the picture: its colour at the centre is the full one's.
    const QColor expected = full.pixelColor(full.width() / 2, full.height() / 2);
    const QColor shown = small.pixelColor(small.width() / 2, small.height() / 2);
    QVERIFY2(std::abs(expected.red() - shown.red()) < 24 && std::abs(expected.green() - shown.green()) < 24
                 && std::abs(expected.blue() - shown.blue()) < 24,
             qPrintable(expected.name() + u" "_s + shown.name()));
}

void OnboardingBackgroundTests::preparedPixelsAreThePictures()
{
    // What the build prepares for the first screen holds the PNGs' own pixels.
    for (const QString &picture : {u"KestrinLogo"_s, u"KestrinBackground"_s}) {
        const QImage prepared = PreparedImageFile::read(Bundle::main().pathForResource(picture + u".pixels"_s));
        QVERIFY2(!prepared.isNull(), qPrintable(picture));
        const QImage png(Bundle::main().pathForResource(picture + u".png"_s));
        QCOMPARE(prepared, png.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}

void OnboardingBackgroundTests::logoIsScaledToTheShownWidth()
{
    const QImage full = OnboardingResources::logoImage();
    QVERIFY(!full.isNull());
    const QImage shown = OnboardingResources::logoImage(450);
    QCOMPARE(shown.width(), 450);
    QCOMPARE(shown.height(), qRound(full.height() * 450.0 / full.width()));
    // The word mark keeps its transparent surround and its opaque body.
    QCOMPARE(qAlpha(shown.pixel(0, 0)), qAlpha(full.pixel(0, 0)));
    const QPoint middle(full.width() / 2, full.height() / 2);
    QVERIFY(std::abs(qAlpha(shown.pixel(middle / 2)) - qAlpha(full.pixel(middle))) < 64);
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    OnboardingBackgroundTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "OnboardingBackgroundTests.moc"

