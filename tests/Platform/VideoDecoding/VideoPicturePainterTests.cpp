/*
 * Checks VideoPicturePainter against a nearest-neighbour enlargement done by hand. enlarged() must
 * match the picture converted at its own size, with each shown pixel taken from the picture pixel
 * under its centre. draw() must put those same pixels onto a QImage or a QPixmap through a painter
 * with a translation, a scale and a system clip, and leave every pixel outside the written area at
 * the fill colour. numberedPicture supplies varied 4:2:0 data so that a pixel taken from the wrong
 * place shows.
 */
#include "Platform/VideoDecoding/VideoPicturePainter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTest>

// A decoded picture painted enlarged over the rectangle it is shown in: each
// pixel repeated, written straight into the image a painter draws on, or
// drawn as an image anywhere else, the same pixels either way.
namespace {

// Pixels of many colours, laid out as a decoder hands them out.
VideoPicture numberedPicture(const QSize &size)
{
    VideoPicture picture;
    picture.size = size;
    // Chroma is rounded up for odd sizes: a width of 5 gives 3 chroma columns.
    picture.chromaWidth = (size.width() + 1) / 2;
    const int chromaHeight = (size.height() + 1) / 2;
    picture.y.resize(size_t(size.width() * size.height()));
    for (size_t i = 0; i < picture.y.size(); ++i)
        picture.y[i] = uchar(16 + i * 7 % 220);
    picture.u.resize(size_t(picture.chromaWidth * chromaHeight));
    picture.v.resize(picture.u.size());
    for (size_t i = 0; i < picture.u.size(); ++i) {
        picture.u[i] = uchar(16 + i * 13 % 225);
        picture.v[i] = uchar(240 - i * 5 % 225);
    }
    return picture;
}

// The picture pixel shown at `at` of `shown`: the one under the shown
// pixel's centre.
int nearest(int at, int shown, int count)
{
    // Example: at 1 of 8 shown over 4 pixels gives 1.5 * 4 / 8 = 0.75, so pixel 0. At 2 it gives
    // 1.25, so pixel 1. Shrinking, at 0 of 13 over 40 gives 1.53, so pixel 1.
    return int((at + 0.5) * count / shown);
}

// `picture` (in RGB at its own size) enlarged pixel by pixel.
QImage enlargedByHand(const QImage &picture, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           picture.pixel(nearest(x, size.width(), picture.width()),
                                         nearest(y, size.height(), picture.height())));
    return image;
}

// The fill colour for pixels the painter must not write.
const QRgb kUntouched = qRgb(1, 2, 3);

} // namespace

class VideoPicturePainterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enlargesByRepeatingPixels_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("twice") << QSize(4, 3) << QSize(8, 6);
        QTest::newRow("two and a half, wider than a vector") << QSize(21, 4) << QSize(53, 10);
        QTest::newRow("the video in the welcome window") << QSize(560, 360) << QSize(1400, 900);
        QTest::newRow("its own size") << QSize(5, 3) << QSize(5, 3);
        QTest::newRow("shrunk") << QSize(40, 8) << QSize(13, 3);
    }
    void enlargesByRepeatingPixels()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        const VideoPicture source = numberedPicture(picture);
        VideoPicturePainter painter;
        // The colour conversion is taken from the painter itself at its own size, so only the
        // enlargement step is compared with the hand version.
        const QImage own = painter.enlarged(source, picture);
        QCOMPARE(painter.enlarged(source, shown), enlargedByHand(own, shown));
    }

    // Where it is drawn: the painter's image (written straight into, within
    // what the painter may touch) or a pixmap (drawn as an enlarged image).
    void paintsTheSamePixelsOnAnyDevice_data()
    {
        QTest::addColumn<bool>("onPixmap");
        QTest::addColumn<int>("format");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<QRegion>("systemClip");
        // An empty region as system clip means no clip, so the whole shown rectangle is written.
        const QRegion all;
        QTest::newRow("image") << false << int(QImage::Format_RGB32) << QPoint(0, 0) << 1.0 << all;
        QTest::newRow("image, translated") << false << int(QImage::Format_RGB32) << QPoint(6, 3) << 1.0 << all;
        QTest::newRow("image with alpha") << false << int(QImage::Format_ARGB32_Premultiplied) << QPoint(6, 3) << 1.0
                                          << all;
        // At scale 2 the target lands at device (4,2) and covers 100x60, which runs past the 80x70
        // image. Only pixels inside the image are checked.
        QTest::newRow("image, scaled twice") << false << int(QImage::Format_RGB32) << QPoint(2, 1) << 2.0 << all;
        QTest::newRow("image, repainting two parts")
            << false << int(QImage::Format_RGB32) << QPoint(6, 3) << 1.0
            << (QRegion(0, 0, 20, 10) + QRegion(30, 20, 200, 200));
        QTest::newRow("pixmap, translated") << true << int(QImage::Format_RGB32) << QPoint(6, 3) << 1.0 << all;
    }
    void paintsTheSamePixelsOnAnyDevice()
    {
        QFETCH(bool, onPixmap);
        QFETCH(int, format);
        QFETCH(QPoint, offset);
        QFETCH(qreal, scale);
        QFETCH(QRegion, systemClip);
        const VideoPicture source = numberedPicture(QSize(22, 14));
        const QRect target(0, 0, 50, 30);
        // The shown rectangle in device pixels: offset and size both multiplied by the scale.
        const QRect shown(offset * scale, target.size() * scale);

        QImage image(80, 70, QImage::Format(format));
        image.fill(kUntouched);
        // Made from the filled image, so the pixmap's untouched pixels hold kUntouched too.
        QPixmap pixmap = QPixmap::fromImage(image);
        QPaintDevice *device = onPixmap ? static_cast<QPaintDevice *>(&pixmap) : &image;
        // How a window repaints part of itself.
        device->paintEngine()->setSystemClip(systemClip);
        VideoPicturePainter videoPainter;
        {
            QPainter painter(device);
            painter.scale(scale, scale);
            painter.translate(offset);
            videoPainter.draw(painter, target, source);
        }
        device->paintEngine()->setSystemClip(QRegion());
        const QImage painted = onPixmap ? pixmap.toImage() : image;

        // Built at the device-pixel size, so with scale 2 the picture is enlarged to 100x60 pixels
        // rather than 50x30.
        const QImage expected = enlargedByHand(videoPainter.enlarged(source, source.size), shown.size());
        const QRegion written = systemClip.isEmpty() ? QRegion(shown) : systemClip & shown;
        for (int y = 0; y < painted.height(); ++y) {
            for (int x = 0; x < painted.width(); ++x) {
                const QRgb wanted
                    = written.contains(QPoint(x, y)) ? expected.pixel(x - shown.x(), y - shown.y()) : kUntouched;
                // Stops at the first wrong pixel and reports its place and both values in hex.
                if (painted.pixel(x, y) != wanted)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2: %3, not %4")
                                         .arg(x)
                                         .arg(y)
                                         .arg(painted.pixel(x, y), 0, 16)
                                         .arg(wanted, 0, 16)));
            }
        }
    }
};

QTEST_MAIN(VideoPicturePainterTests)
#include "VideoPicturePainterTests.moc"
