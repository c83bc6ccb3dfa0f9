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
#include <QLinearGradient>
#include <QPainter>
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
    void stillIsDarkenedTowardsTheBottom_data();
    void stillIsDarkenedTowardsTheBottom();
    void stillIsReadSmallForTheArea_data();
    void stillIsReadSmallForTheArea();
    void preparedPixelsAreThePictures();
    void logoIsScaledToTheShownWidth();
    void logoWidthsAreReadyMade_data();
    void logoWidthsAreReadyMade();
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

void OnboardingBackgroundTests::stillIsDarkenedTowardsTheBottom_data()
{
    QTest::addColumn<QSize>("viewSize");
    // Cropped at the sides, and at the top and bottom.
    QTest::newRow("wide") << QSize(900, 300);
    QTest::newRow("tall") << QSize(300, 700);
}

// The view draws the still with the darkening gradient already in it; it
// must look as the still drawn to cover the view with the gradient over the
// whole view.
void OnboardingBackgroundTests::stillIsDarkenedTowardsTheBottom()
{
    QFETCH(QSize, viewSize);
    OnboardingBackgroundView background(nullptr, QString());
    background.resize(viewSize);
    const QImage shot = background.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shot.size(), viewSize);

    const QImage still = OnboardingResources::backgroundImage(viewSize);
    QImage bare(viewSize, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&bare);
        const qreal scale =
            std::max(qreal(viewSize.width()) / still.width(), qreal(viewSize.height()) / still.height());
        const QSizeF drawn = QSizeF(still.size()) * scale;
        const QPointF corner((viewSize.width() - drawn.width()) / 2, (viewSize.height() - drawn.height()) / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(corner, drawn), still);
    }
    QImage expected = bare;
    {
        QPainter painter(&expected);
        QLinearGradient gradient(0, 0, 0, viewSize.height());
        gradient.setColorAt(0.0, QColor::fromRgbF(0.14f, 0.12f, 0.10f, 0.0f));
        gradient.setColorAt(1.0, QColor::fromRgbF(0.14f, 0.12f, 0.10f, 0.65f));
        painter.fillRect(expected.rect(), gradient);
    }
    for (const qreal y : {0.05, 0.5, 0.97}) {
        const QPoint at(viewSize.width() / 2, int(viewSize.height() * y));
        const QColor got = shot.pixelColor(at);
        const QColor want = expected.pixelColor(at);
        QVERIFY2(std::abs(got.red() - want.red()) <= 6 && std::abs(got.green() - want.green()) <= 6
                     && std::abs(got.blue() - want.blue()) <= 6,
                 qPrintable(u"at %1: %2 against %3"_s.arg(y).arg(got.name(), want.name())));
    }
    // And the gradient is there: the bottom is tinted away from the bare still.
    const QPoint bottom(viewSize.width() / 2, viewSize.height() - 2);
    const QColor tinted = shot.pixelColor(bottom);
    const QColor plain = bare.pixelColor(bottom);
    QVERIFY2(std::abs(tinted.red() - plain.red()) + std::abs(tinted.green() - plain.green())
                     + std::abs(tinted.blue() - plain.blue())
                 > 10,
             qPrintable(tinted.name() + u" "_s + plain.name()));
}

void OnboardingBackgroundTests::stillIsReadSmallForTheArea_data()
{
    QTest::addColumn<QSize>("area");
    // Larger than the shipped picture: it comes as it is, enlarged as drawn.
    QTest::newRow("window") << QSize(1100, 600);
    QTest::newRow("tall window") << QSize(500, 1000);
    // Smaller: a quarter of the size that covers the area.
    QTest::newRow("thumbnail") << QSize(160, 90);
}

void OnboardingBackgroundTests::stillIsReadSmallForTheArea()
{
    QFETCH(QSize, area);
    const QImage full = OnboardingResources::backgroundImage();
    const QImage small = OnboardingResources::backgroundImage(area);
    const QSize cover = full.size().scaled(area, Qt::KeepAspectRatioByExpanding);
    const QSize expected = full.width() <= cover.width() ? full.size() : QSize(cover.width() / 4, cover.height() / 4);
    QCOMPARE(small.size(), expected);
    // Still the picture: its colour at the centre is the full one's.
    const QColor expectedColour = full.pixelColor(full.width() / 2, full.height() / 2);
    const QColor shown = small.pixelColor(small.width() / 2, small.height() / 2);
    QVERIFY2(std::abs(expectedColour.red() - shown.red()) < 24 && std::abs(expectedColour.green() - shown.green()) < 24
                 && std::abs(expectedColour.blue() - shown.blue()) < 24,
             qPrintable(expectedColour.name() + u" "_s + shown.name()));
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

void OnboardingBackgroundTests::logoWidthsAreReadyMade_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("prepared");
    QTest::newRow("welcome") << 450 << true;
    QTest::newRow("loading") << 220 << true;
    QTest::newRow("onboarding") << 200 << true;
    QTest::newRow("other") << 300 << false;
}

void OnboardingBackgroundTests::logoWidthsAreReadyMade()
{
    QFETCH(int, width);
    QFETCH(bool, prepared);
    QCOMPARE(!Bundle::main().pathForResource(u"KestrinLogo-%1.pixels"_s.arg(width)).isEmpty(), prepared);
    // Ready-made or scaled now, the same pixels.
    const QImage scaled = OnboardingResources::logoImage().scaledToWidth(width, Qt::SmoothTransformation);
    QCOMPARE(OnboardingResources::logoImage(width).convertToFormat(QImage::Format_ARGB32_Premultiplied),
             scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    OnboardingBackgroundTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "OnboardingBackgroundTests.moc"

