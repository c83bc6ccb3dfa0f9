/*
 * Checks the decoder that VideoDecoderFactory builds against the shipped video. Frames come out
 * cropped to the part that covers the asked size, kept at the frame's own pixels, with times that
 * start at zero and rise. Decoding wraps back to the first frame with startsAgain set. The
 * decoding libraries show in the process's memory map only while some decoder lives, and a missing
 * module or a file that is not video makes open and decodeNext fail with a non-empty error string.
 */
#include "Foundation/System/Bundle.h"
#include "Platform/VideoDecoding/VideoDecoderFactory.h"
#include "Platform/VideoDecoding/VideoPicturePainter.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The system's decoder, loaded from its module: it plays the shipped video
// at the asked size and without end, and the decoding libraries are mapped
// only while a decoder lives.
namespace {

bool decodingLibrariesMapped()
{
    // A failed open of the memory listing counts as nothing mapped.
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libavcodec.so");
}

QString shippedVideo()
{
    return Bundle::main().pathForResource(u"kestrin-kv-video.mp4"_s);
}

} // namespace

class VideoDecoderFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // If initTestCase fails, QTest skips every later test, so a missing video or module is
        // reported once instead of as a decoding fault in each test.
        QVERIFY2(!shippedVideo().isEmpty(), "the build tree lacks share/kestrin/kestrin-kv-video.mp4");
        QVERIFY2(QFile::exists(VideoDecoderFactory::modulePath()), qPrintable(VideoDecoderFactory::modulePath()));
    }

    // The picture holds the shown part of the frame at the frame's own
    // pixels: the painter turns it into the shown size.
    void decodesTheShownPart_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("the video's own") << QSize(640, 360) << QSize(640, 360);
        // 1400x900 is narrower in shape than 640x360, so the full 360 rows are kept and the width
        // becomes 360 * 1400 / 900 = 560, with the sides cut.
        QTest::newRow("enlarged, cropped at the sides") << QSize(1400, 900) << QSize(560, 360);
        // 200x300 gives 360 * 200 / 300 = 240 columns: the picture is cut, not scaled down.
        QTest::newRow("shrunk, cropped at the sides") << QSize(200, 300) << QSize(240, 360);
    }
    void decodesTheShownPart()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, pictureSize);
        const std::shared_ptr<VideoDecoder> decoder = VideoDecoderFactory::create();
        QVERIFY(decoder->isAvailable());
        QVERIFY2(decoder->open(shippedVideo()), qPrintable(decoder->errorString()));
        VideoPicture picture;
        const auto first = decoder->decodeNext({size}, picture);
        QVERIFY2(first, qPrintable(decoder->errorString()));
        QCOMPARE(picture.size, pictureSize);
        QCOMPARE(first->time, 0us);
        QVERIFY(!first->startsAgain);
        // 15 frames a second.
        QVERIFY(qAbs(first->duration.count() - 66'667) < 100);
        // A real picture, not a plain fill.
        const QImage shown = VideoPicturePainter().enlarged(picture, size);
        // Passes if either the centre or the far corner differs from the top-left pixel.
        QVERIFY(shown.pixel(0, 0) != shown.pixel(size.width() / 2, size.height() / 2)
                || shown.pixel(0, 0) != shown.pixel(size.width() - 1, size.height() - 1));

        // The next frame lands in the same memory.
        const uchar *bits = picture.y.data();
        // Same size asked, so the picture's buffers can be reused as they are.
        const auto second = decoder->decodeNext({size}, picture);
        QVERIFY(second);
        QCOMPARE(picture.y.data(), bits);
        QVERIFY(second->time > first->time);
    }

    void startsAgainAfterTheLastFrame()
    {
        const std::shared_ptr<VideoDecoder> decoder = VideoDecoderFactory::create();
        QVERIFY(decoder->open(shippedVideo()));
        const VideoPictureFormat format{QSize(160, 90)};
        VideoPicture firstPicture;
        QVERIFY(decoder->decodeNext(format, firstPicture));
        VideoPicture picture;
        // Counts from one because firstPicture already holds a frame, so on the break frames is
        // the number of frames in one pass.
        int frames = 1;
        std::chrono::microseconds last{0};
        std::optional<DecodedVideoFrame> frame;
        for (; frames < 500; ++frames) {
            frame = decoder->decodeNext(format, picture);
            QVERIFY2(frame, qPrintable(decoder->errorString()));
            if (frame->startsAgain)
                break;
            QVERIFY(frame->time > last);
            last = frame->time;
        }
        // Eight seconds at 15 frames a second, then the first frame again.
        QCOMPARE(frames, 120);
        QCOMPARE(frame->time, 0us);
        // The wrapped frame must equal the first decoded one exactly, not just start at time zero.
        QCOMPARE(picture, firstPicture);
        // And on into the second pass.
        const auto next = decoder->decodeNext(format, picture);
        QVERIFY(next && !next->startsAgain && next->time > 0us);
    }

    void librariesAreMappedOnlyWhileADecoderLives()
    {
        // Holds only because every decoder made by the earlier tests has been released when its
        // test function returned.
        QVERIFY(!decodingLibrariesMapped());
        std::shared_ptr<VideoDecoder> decoder = VideoDecoderFactory::create();
        QVERIFY(decoder->isAvailable());
        QVERIFY(decodingLibrariesMapped());
        std::shared_ptr<VideoDecoder> second = VideoDecoderFactory::create();
        decoder.reset();
        // The first decoder is gone but the second still keeps the libraries mapped; only
        // releasing the last one unmaps them.
        QVERIFY(decodingLibrariesMapped());
        second.reset();
        QVERIFY(!decodingLibrariesMapped());
    }

    void withoutTheModuleTheDecoderIsUnavailable()
    {
        // Builds the decoder with a module path given explicitly, which does not exist.
        const std::shared_ptr<VideoDecoder> decoder = VideoDecoderFactory::create(u"/nonexistent/kestrin-video.so"_s);
        QVERIFY(!decoder->isAvailable());
        QVERIFY(!decoder->open(shippedVideo()));
        VideoPicture picture;
        QVERIFY(!decoder->decodeNext({QSize(16, 9)}, picture));
        QVERIFY(!decoder->errorString().isEmpty());
    }

    void refusesAFileThatHoldsNoVideo()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(u"not-a-video.mp4"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Bytes with no container header, so open must fail rather than play.
        file.write(QByteArray(4096, 'x'));
        file.close();
        const std::shared_ptr<VideoDecoder> decoder = VideoDecoderFactory::create();
        QVERIFY(!decoder->open(file.fileName()));
        QVERIFY(!decoder->errorString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(VideoDecoderFactoryTests)
#include "VideoDecoderFactoryTests.moc"
