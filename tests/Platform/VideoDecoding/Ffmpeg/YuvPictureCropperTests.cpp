#include "Platform/VideoDecoding/Ffmpeg/YuvPictureCropper.h"
#include "Platform/VideoDecoding/VideoPicturePainter.h"

#include <QTest>

#include <cstring>
#include <random>
#include <vector>

// The video's frames turned into the picture the view shows: only the part
// shown, cut out at the frame's own pixels, then painted at the size shown
// with the gradient laid over it.
namespace {

// An 8x4 frame: white left half, black right half (BT.601 limited range),
// its planes laid out planar or semi-planar.
class HalfWhiteFrame
{
public:
    explicit HalfWhiteFrame(bool semiPlanar)
        : m_luma(8 * 4)
        , m_chroma(semiPlanar ? 8 * 2 : 4 * 2 * 2, 128)
    {
        for (int row = 0; row < 4; ++row) {
            std::memset(m_luma.data() + row * 8, 235, 4);
            std::memset(m_luma.data() + row * 8 + 4, 16, 4);
        }
        m_planes.y = m_luma.data();
        m_planes.yStride = 8;
        m_planes.size = QSize(8, 4);
        m_planes.u = m_chroma.data();
        if (semiPlanar) {
            m_planes.v = m_chroma.data() + 1;
            m_planes.uvStride = 8;
            m_planes.chromaStep = 2;
        } else {
            m_planes.v = m_chroma.data() + 4 * 2;
            m_planes.uvStride = 4;
            m_planes.chromaStep = 1;
        }
    }

    const YuvPlanes &planes() const { return m_planes; }

private:
    std::vector<uchar> m_luma;
    std::vector<uchar> m_chroma;
    YuvPlanes m_planes;
};

// An 8x6 frame of noise, planar or semi-planar.
class NoiseFrame
{
public:
    explicit NoiseFrame(bool semiPlanar)
        : m_luma(8 * 6)
        , m_chroma(4 * 3 * 2)
    {
        std::mt19937 random(7);
        for (uchar &value : m_luma)
            value = uchar(16 + random() % 220);
        for (uchar &value : m_chroma)
            value = uchar(16 + random() % 225);
        m_planes.y = m_luma.data();
        m_planes.yStride = 8;
        m_planes.size = QSize(8, 6);
        m_planes.u = m_chroma.data();
        m_planes.v = m_chroma.data() + (semiPlanar ? 1 : 4 * 3);
        m_planes.uvStride = semiPlanar ? 8 : 4;
        m_planes.chromaStep = semiPlanar ? 2 : 1;
    }

    const YuvPlanes &planes() const { return m_planes; }

private:
    std::vector<uchar> m_luma;
    std::vector<uchar> m_chroma;
    YuvPlanes m_planes;
};

// The picture as painted at `size`.
QImage painted(const VideoPicture &picture, const QSize &size)
{
    return VideoPicturePainter().enlarged(picture, size);
}

} // namespace

class YuvPictureCropperTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void convertsTheShownPart_data()
    {
        QTest::addColumn<bool>("semiPlanar");
        QTest::newRow("planar") << false;
        QTest::newRow("semi-planar") << true;
    }
    void convertsTheShownPart()
    {
        QFETCH(bool, semiPlanar);
        const HalfWhiteFrame source(semiPlanar);
        const YuvPlanes &frame = source.planes();
        VideoPicture picture;

        // Enlarged: the whole frame, cut out at its own pixels and painted at
        // twice its size.
        QVERIFY(YuvPictureCropper::copy(frame, QRect(0, 0, 8, 4), picture));
        QCOMPARE(picture.size, QSize(8, 4));
        QImage image = painted(picture, QSize(16, 8));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(7, 7), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(8, 0), QColor(0, 0, 0));

        // Only the part shown, here the white half, shrunk.
        QVERIFY(YuvPictureCropper::copy(frame, QRect(0, 0, 4, 4), picture));
        image = painted(picture, QSize(2, 2));
        QCOMPARE(image.size(), QSize(2, 2));
        for (int x = 0; x < 2; ++x)
            QCOMPARE(image.pixelColor(x, 1), QColor(255, 255, 255));

        // The same size again reuses the picture's memory.
        const uchar *before = picture.y.data();
        QVERIFY(YuvPictureCropper::copy(frame, QRect(4, 0, 4, 4), picture));
        QCOMPARE(picture.y.data(), before);
        QCOMPARE(painted(picture, QSize(2, 2)).pixelColor(0, 0), QColor(0, 0, 0));
    }

    // A part starting on an odd column or row shares chroma samples with the
    // pixels beside it: cut out, it shows what the whole frame shows there.
    void partKeepsTheFramesColours_data()
    {
        QTest::addColumn<bool>("semiPlanar");
        QTest::addColumn<QRect>("part");
        QTest::newRow("even corner") << false << QRect(2, 2, 4, 2);
        QTest::newRow("odd corner") << false << QRect(3, 1, 4, 3);
        QTest::newRow("odd corner, semi-planar") << true << QRect(1, 3, 6, 3);
        QTest::newRow("one pixel") << true << QRect(5, 5, 1, 1);
    }
    void partKeepsTheFramesColours()
    {
        QFETCH(bool, semiPlanar);
        QFETCH(QRect, part);
        const NoiseFrame source(semiPlanar);
        VideoPicture whole;
        QVERIFY(YuvPictureCropper::copy(source.planes(), QRect(0, 0, 8, 6), whole));
        VideoPicture cut;
        QVERIFY(YuvPictureCropper::copy(source.planes(), part, cut));
        QCOMPARE(cut.size, part.size());
        QCOMPARE(painted(cut, part.size()), painted(whole, QSize(8, 6)).copy(part));
    }

    void gradientDarkensTowardsTheBottom()
    {
        const HalfWhiteFrame source(false);
        VideoPicture picture;
        QVERIFY(YuvPictureCropper::copy(source.planes(), QRect(0, 0, 4, 4), picture));
        picture.overlayTop = QColor(0, 0, 0, 0);
        picture.overlayBottom = QColor(0, 0, 0, 255);
        // One shown row per source row: each row takes the gradient at its
        // middle (1/8, 3/8, 5/8, 7/8 of the way down).
        const QImage image = painted(picture, QSize(4, 4));
        const int expected[] = {223, 159, 96, 32};
        for (int row = 0; row < 4; ++row)
            QVERIFY2(qAbs(image.pixelColor(0, row).red() - expected[row]) <= 3, qPrintable(QString::number(row)));
    }

    void refusesAnEmptyRequest()
    {
        const HalfWhiteFrame source(false);
        VideoPicture picture;
        QVERIFY(!YuvPictureCropper::copy(source.planes(), QRect(20, 20, 4, 4), picture));
        QVERIFY(!YuvPictureCropper::copy(source.planes(), QRect(0, 0, 0, 4), picture));
        QVERIFY(picture.isNull());
    }

    void coveringPartKeepsTheAspectRatio_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QRect>("part");
        QTest::newRow("same shape") << QSize(640, 360) << QSize(1280, 720) << QRect(0, 0, 640, 360);
        QTest::newRow("taller: sides cropped") << QSize(640, 360) << QSize(1400, 900) << QRect(40, 0, 560, 360);
        QTest::newRow("wider: top and bottom cropped") << QSize(640, 360) << QSize(640, 180) << QRect(0, 90, 640, 180);
    }
    void coveringPartKeepsTheAspectRatio()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, shown);
        QFETCH(QRect, part);
        QCOMPARE(YuvPictureCropper::coveringPart(frame, shown), part);
    }
};

QTEST_MAIN(YuvPictureCropperTests)
#include "YuvPictureCropperTests.moc"
