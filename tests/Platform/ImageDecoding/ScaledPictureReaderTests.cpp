#include "Platform/ImageDecoding/ScaledImageDecoderFactory.h"
#include "Platform/ImageDecoding/ScaledPictureReader.h"
#include "Platform/ImageDecoding/UnavailableScaledImageDecoder.h"

#include <QBuffer>
#include <QPainter>
#include <QTest>
#include <QtEndian>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Four quadrants of plain colours over a soft gradient, so that a turn or a
// mirror shows and two scalers agree closely.
QImage quadrants(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient shade(0, 0, width, height);
    shade.setColorAt(0, QColor(40, 40, 40));
    shade.setColorAt(1, QColor(90, 90, 90));
    painter.fillRect(image.rect(), shade);
    const int w = width / 2;
    const int h = height / 2;
    painter.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(220, 30, 30));
    painter.fillRect(w + w / 4, h / 4, w / 2, h / 2, QColor(30, 200, 30));
    painter.fillRect(w / 4, h + h / 4, w / 2, h / 2, QColor(30, 30, 220));
    painter.fillRect(w + w / 4, h + h / 4, w / 2, h / 2, QColor(240, 240, 240));
    return image;
}

QByteArray encoded(const QImage &image, const char *format = "jpeg")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

template<typename T>
QByteArray bytesOf(T value, bool bigEndian)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    if (bigEndian)
        qToBigEndian(value, bytes.data());
    else
        qToLittleEndian(value, bytes.data());
    return bytes;
}

// The JPEG with an EXIF segment carrying `orientation`, in either byte order.
QByteArray withOrientation(const QByteArray &jpeg, int orientation, bool bigEndian)
{
    QByteArray tiff = bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4);
    tiff += bytesOf<quint32>(8, bigEndian);
    tiff += bytesOf<quint16>(1, bigEndian); // one entry
    tiff += bytesOf<quint16>(0x0112, bigEndian) + bytesOf<quint16>(3, bigEndian) + bytesOf<quint32>(1, bigEndian);
    tiff += bytesOf<quint16>(quint16(orientation), bigEndian) + QByteArray(2, '\0');
    tiff += bytesOf<quint32>(0, bigEndian); // no next directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const QByteArray segment = QByteArray("\xFF\xE1") + bytesOf<quint16>(quint16(payload.size() + 2), true) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);
}

QImage readScaled(QByteArray bytes, int side)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ScaledPictureReader::read(buffer, side);
}

QImage readWithQt(QByteArray bytes, int side)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ScaledPictureReader::readWithQt(buffer, side);
}

int colourDistance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The colours at the centres of the four quadrants agree.
void compareQuadrants(const QImage &actual, const QImage &expected)
{
    QCOMPARE(actual.size(), expected.size());
    for (const QPointF &at : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
        const QPoint pixel(int(at.x() * actual.width()), int(at.y() * actual.height()));
        QVERIFY2(colourDistance(actual.pixel(pixel), expected.pixel(pixel)) < 40,
                 qPrintable(u"at %1,%2"_s.arg(pixel.x()).arg(pixel.y())));
    }
}

// A decoder that reads part of the picture and then gives up, as libjpeg
// does with a picture it leaves to Qt.
class GivingUpDecoder final : public ScaledImageDecoder
{
public:
    bool isAvailable() const override { return true; }
    QImage decode(QIODevice &source, int) const override
    {
        source.read(100);
        return {};
    }
};

} // namespace

class ScaledPictureReaderTests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(ScaledImageDecoderFactory::jpeg()->isAvailable(), "the JPEG module is built beside the tests");
    }

    void jpegIsScaledAsItDecodes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("side");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<bool>("grey");
        QTest::newRow("landscape, an eighth and a bit") << QSize(4000, 2400) << 240 << QSize(400, 240) << false;
        QTest::newRow("portrait, an odd scale") << QSize(900, 1500) << 440 << QSize(440, 733) << false;
        QTest::newRow("smaller than asked: as it is") << QSize(300, 200) << 440 << QSize(300, 200) << false;
        QTest::newRow("one pixel wide") << QSize(1, 900) << 60 << QSize(1, 900) << false;
        QTest::newRow("grey") << QSize(1600, 1600) << 100 << QSize(100, 100) << true;
    }

    void jpegIsScaledAsItDecodes()
    {
        QFETCH(QSize, picture);
        QFETCH(int, side);
        QFETCH(QSize, expected);
        QFETCH(bool, grey);
        QImage image = quadrants(picture.width(), picture.height());
        if (grey)
            image = image.convertToFormat(QImage::Format_Grayscale8);
        const QByteArray jpeg = encoded(image);

        const QImage scaled = readScaled(jpeg, side);
        QCOMPARE(scaled.size(), expected);
        // Qt's reader of the whole picture, scaled smoothly, is the yardstick.
        if (std::min(picture.width(), picture.height()) > 1)
            compareQuadrants(scaled, readWithQt(jpeg, side).scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }

    void orientationIsApplied_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("bigEndian");
        for (int orientation = 1; orientation <= 8; ++orientation)
            QTest::addRow("%d", orientation) << orientation << (orientation % 2 == 0);
        QTest::newRow("out of range") << 9 << true;
    }

    void orientationIsApplied()
    {
        QFETCH(int, orientation);
        QFETCH(bool, bigEndian);
        const QByteArray jpeg = withOrientation(encoded(quadrants(1200, 800)), orientation, bigEndian);
        const QImage expected = readWithQt(jpeg, 200);
        QCOMPARE(expected.size(), orientation >= 5 && orientation <= 8 ? QSize(200, 300) : QSize(300, 200));
        compareQuadrants(readScaled(jpeg, 200), expected);
    }

    void brokenPictures()
    {
        const QByteArray jpeg = encoded(quadrants(1200, 800));
        // A cut file keeps what came; the rest is filled.
        QCOMPARE(readScaled(jpeg.left(jpeg.size() / 2), 200).size(), QSize(300, 200));
        // Neither reader makes anything of a JPEG's start and noise.
        QVERIFY(readScaled(QByteArray("\xFF\xD8\xFF") + QByteArray(5000, '\x5a'), 200).isNull());
        QVERIFY(readScaled(jpeg.left(20), 200).isNull());
        // An EXIF segment that lies about its offsets turns nothing.
        QByteArray lying = withOrientation(jpeg, 6, true);
        lying[4 + 2 + 6 + 4] = '\x7f'; // the directory's offset, far past the segment
        QCOMPARE(readScaled(lying, 200).size(), QSize(300, 200));
    }

    void otherReadersTakeOver()
    {
        QByteArray jpeg = encoded(quadrants(1200, 800));
        const QImage expected = readWithQt(jpeg, 200);
        // Not a JPEG.
        compareQuadrants(readScaled(encoded(quadrants(1200, 800), "png"), 200), expected);
        // Without the module.
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::ReadOnly);
            const UnavailableScaledImageDecoder unavailable(u"not here"_s);
            compareQuadrants(ScaledPictureReader::read(buffer, 200, unavailable), expected);
        }
        // A decoder that gives up after reading: Qt reads from the start.
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::ReadOnly);
            compareQuadrants(ScaledPictureReader::read(buffer, 200, GivingUpDecoder()), expected);
        }
        // A module that is not there is told, not fatal.
        QVERIFY(!ScaledImageDecoderFactory::create(u"/nonexistent/kestrin-image-jpeg.so"_s)->isAvailable());
    }
};

QTEST_GUILESS_MAIN(ScaledPictureReaderTests)
#include "ScaledPictureReaderTests.moc"
