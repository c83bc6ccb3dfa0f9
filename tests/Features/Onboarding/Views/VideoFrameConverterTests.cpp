#include "Features/Onboarding/Views/VideoFrameConverter.h"

#include <QGuiApplication>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

// The video's frames turned into the picture the view shows: only the part
// shown, at the size shown, with the gradient laid over it.
namespace {

// An 8x4 frame: white left half, black right half (BT.601 limited range).
QVideoFrame halfWhiteFrame(QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(8, 4), format));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int row = 0; row < 4; ++row) {
        uchar *luma = frame.bits(0) + row * frame.bytesPerLine(0);
        std::memset(luma, 235, 4);
        std::memset(luma + 4, 16, 4);
    }
    for (int plane = 1; plane < frame.planeCount(); ++plane)
        std::memset(frame.bits(plane), 128, size_t(frame.mappedBytes(plane)));
    frame.unmap();
    return frame;
}

} // namespace

class VideoFrameConverterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsTheShownPartAtTheShownSize_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("planar") << int(QVideoFrameFormat::Format_YUV420P);
        QTest::newRow("semi-planar") << int(QVideoFrameFormat::Format_NV12);
    }
    void convertsTheShownPartAtTheShownSize()
    {
        QFETCH(int, format);
        const QVideoFrame frame = halfWhiteFrame(QVideoFrameFormat::PixelFormat(format));
        QVERIFY(frame.isValid());
        VideoFrameConverter converter;
        QImage image;

        // Enlarged: the whole frame at twice its size.
        QVERIFY(converter.convert(frame, QRect(0, 0, 8, 4), QSize(16, 8), {}, image));
        QCOMPARE(image.size(), QSize(16, 8));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(7, 7), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(8, 0), QColor(0, 0, 0));

        // Only the part shown, here the white half, shrunk.
        const uchar *before = image.constBits();
        QVERIFY(converter.convert(frame, QRect(0, 0, 4, 4), QSize(2, 2), {}, image));
        QCOMPARE(image.size(), QSize(2, 2));
        for (int x = 0; x < 2; ++x)
            QCOMPARE(image.pixelColor(x, 1), QColor(255, 255, 255));

        // The same size again reuses the picture's memory.
        before = image.constBits();
        QVERIFY(converter.convert(frame, QRect(4, 0, 4, 4), QSize(2, 2), {}, image));
        QCOMPARE(image.constBits(), before);
        QCOMPARE(image.pixelColor(0, 0), QColor(0, 0, 0));
    }

    void gradientDarkensTowardsTheBottom()
    {
        const QVideoFrame frame = halfWhiteFrame(QVideoFrameFormat::Format_YUV420P);
        VideoFrameConverter converter;
        QImage image;
        const VideoFrameConverter::Gradient gradient{QColor(0, 0, 0, 0), QColor(0, 0, 0, 255)};
        // One output row per source row: each row takes the gradient at its
        // middle (1/8, 3/8, 5/8, 7/8 of the way down).
        QVERIFY(converter.convert(frame, QRect(0, 0, 4, 4), QSize(4, 4), gradient, image));
        const int expected[] = {223, 159, 96, 32};
        for (int row = 0; row < 4; ++row)
            QVERIFY2(qAbs(image.pixelColor(0, row).red() - expected[row]) <= 3, qPrintable(QString::number(row)));
    }

    void refusesAnEmptyRequest()
    {
        const QVideoFrame frame = halfWhiteFrame(QVideoFrameFormat::Format_YUV420P);
        VideoFrameConverter converter;
        QImage image;
        QVERIFY(!converter.convert(frame, QRect(20, 20, 4, 4), QSize(4, 4), {}, image));
        QVERIFY(!converter.convert(frame, QRect(0, 0, 4, 4), QSize(), {}, image));
    }
};

QTEST_GUILESS_MAIN(VideoFrameConverterTests)
#include "VideoFrameConverterTests.moc"
