#include "Platform/VideoDecoding/Ffmpeg/YuvPictureConverter.h"

#include <QTest>

#include <cstring>
#include <vector>

// The video's frames turned into the picture the view shows: only the part
// shown, at no more pixels than the frame has there (the painter enlarges
// it), with the gradient laid over it.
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

} // namespace

class YuvPictureConverterTests : public QObject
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
        YuvPictureConverter converter;
        QImage image;

        // Shown at twice its size: the whole frame at its own pixels.
        QVERIFY(converter.convert(frame, QRect(0, 0, 8, 4), QSize(16, 8), {}, image));
        QCOMPARE(image.size(), QSize(8, 4));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(3, 3), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(4, 0), QColor(0, 0, 0));
        QCOMPARE(image.pixelColor(7, 3), QColor(0, 0, 0));

        // Enlarged one way and shrunk the other: each way on its own.
        QVERIFY(converter.convert(frame, QRect(2, 0, 4, 4), QSize(2, 8), {}, image));
        QCOMPARE(image.size(), QSize(2, 4));
        QCOMPARE(image.pixelColor(0, 0), QColor(255, 255, 255));
        QCOMPARE(image.pixelColor(1, 3), QColor(0, 0, 0));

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
        const HalfWhiteFrame source(false);
        const YuvPlanes &frame = source.planes();
        YuvPictureConverter converter;
        QImage image;
        const YuvPictureConverter::Gradient gradient{QColor(0, 0, 0, 0), QColor(0, 0, 0, 255)};
        // One output row per source row: each row takes the gradient at its
        // middle (1/8, 3/8, 5/8, 7/8 of the way down).
        QVERIFY(converter.convert(frame, QRect(0, 0, 4, 4), QSize(4, 4), gradient, image));
        const int expected[] = {223, 159, 96, 32};
        for (int row = 0; row < 4; ++row)
            QVERIFY2(qAbs(image.pixelColor(0, row).red() - expected[row]) <= 3, qPrintable(QString::number(row)));
    }

    void refusesAnEmptyRequest()
    {
        const HalfWhiteFrame source(false);
        const YuvPlanes &frame = source.planes();
        YuvPictureConverter converter;
        QImage image;
        QVERIFY(!converter.convert(frame, QRect(20, 20, 4, 4), QSize(4, 4), {}, image));
        QVERIFY(!converter.convert(frame, QRect(0, 0, 4, 4), QSize(), {}, image));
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
        QCOMPARE(YuvPictureConverter::coveringPart(frame, shown), part);
    }
};

QTEST_GUILESS_MAIN(YuvPictureConverterTests)
#include "YuvPictureConverterTests.moc"
