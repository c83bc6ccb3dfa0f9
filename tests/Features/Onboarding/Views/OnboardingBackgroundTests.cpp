#include "Features/Onboarding/OnboardingResources.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "Features/Onboarding/Views/VideoPlayerView.h"
#include "ManualTimers.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;

// The backdrop of the welcome and onboarding screens: the shipped video
// loops silently; without a playable video the still shows. The media stack
// loads only a moment after the first paint and goes when the view hides.
class OnboardingBackgroundTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shippedVideoLoopsSilently();
    void playerWaitsForFirstPaintAndDelay();
    void hidingReleasesThePlayer();
    void withoutVideoTheStillShows_data();
    void withoutVideoTheStillShows();
    void stillIsDecodedAtAQuarterOfTheCover();
    void logoIsScaledToTheShownWidth();
};

void OnboardingBackgroundTests::shippedVideoLoopsSilently()
{
    const QString video = OnboardingResources::backgroundVideoPath();
    QVERIFY2(QFileInfo::exists(video), "the build tree lacks share/kestrin/kestrin-kv-video.mp4");
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), video, nullptr, timers.factory());
    background.resize(800, 450);
    background.show();
    VideoPlayerView *player = background.videoView();
    QVERIFY(player);
    QVERIFY(QTest::qWaitForWindowExposed(&background));
    QTRY_COMPARE(timers.activeCount(), 1);
    timers.advance(VideoPlayerView::startDelay);
    QVERIFY(player->player());
    // No audio output at all: nothing can be heard.
    QCOMPARE(player->player()->audioOutput(), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(player->hasFrame(), 10'000);
    QVERIFY(!background.isShowingStill());
    // Two passes, each skipped ahead to its last second to keep the test short.
    for (int pass = 1; pass <= 2; ++pass) {
        QTRY_VERIFY_WITH_TIMEOUT(player->player()->duration() > 1000, 5'000);
        QTRY_COMPARE_WITH_TIMEOUT(player->player()->playbackState(), QMediaPlayer::PlayingState, 5'000);
        const int before = player->loopCount();
        player->player()->setPosition(player->player()->duration() - 800);
        QTRY_VERIFY_WITH_TIMEOUT(player->loopCount() > before, 10'000);
    }
    // Still playing after the second start, with fresh frames.
    QSignalSpy frames(player, &VideoPlayerView::framePresented);
    QVERIFY(frames.wait(5'000));
    QCOMPARE(player->player()->playbackState(), QMediaPlayer::PlayingState);
    QVERIFY(!background.isShowingStill());
}

void OnboardingBackgroundTests::playerWaitsForFirstPaintAndDelay()
{
    ManualTimers timers;
    OnboardingBackgroundView background(new QLabel(u"content"_s), OnboardingResources::backgroundVideoPath(), nullptr,
                                        timers.factory());
    background.resize(800, 450);
    VideoPlayerView *view = background.videoView();
    QVERIFY(view);
    // Made but never shown: nothing is loaded, nothing waits.
    QCoreApplication::processEvents();
    QCOMPARE(view->player(), nullptr);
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
    timers.advance(std::chrono::milliseconds(1));
    QVERIFY(view->player());
    QTRY_VERIFY_WITH_TIMEOUT(!background.isShowingStill(), 10'000);
}

void OnboardingBackgroundTests::hidingReleasesThePlayer()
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
    QPointer<QMediaPlayer> player = view->player();

    background.hide();
    QCOMPARE(view->player(), nullptr);
    QTRY_VERIFY(!player); // destroyed, not only stopped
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
}

void OnboardingBackgroundTests::withoutVideoTheStillShows_data()
{
    QTest::addColumn<QString>("video");
    QTest::newRow("no video") << QString();
    QTest::newRow("missing file") << u"/nonexistent/kestrin-kv-video.mp4"_s;
}

void OnboardingBackgroundTests::withoutVideoTheStillShows()
{
    QFETCH(QString, video);
    QVERIFY(!OnboardingResources::backgroundImage().isNull());
    OnboardingBackgroundView background(new QLabel(u"content"_s), video);
    background.resize(800, 450);
    background.show();
    QTRY_VERIFY_WITH_TIMEOUT(background.isShowingStill(), 10'000);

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
    // As the program does: Qt's GStreamer back end gives no frames here.
    qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication application(argc, argv);
    OnboardingBackgroundTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "OnboardingBackgroundTests.moc"

