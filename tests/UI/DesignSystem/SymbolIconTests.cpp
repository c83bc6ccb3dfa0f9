/*
 * Checks that a named pictogram from SymbolIcon becomes a non-null QIcon whose pixmaps have the
 * asked logical size times the device pixel ratio. Each icon pixmap must match
 * SymbolIcon::pixmap's own drawing and must contain visible pixels. The Disabled mode must give a
 * different image from Normal. An unknown name, or 0 passed as the third argument, must give a
 * null icon.
 */
#include "UI/DesignSystem/SymbolIcon.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Counts pixels whose alpha is above 128, so faint antialiased edges don't count and an empty
// image gives 0.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    return count;
}

} // namespace

// Pictogram icons are drawn when shown, at the size and pixel ratio asked.
class SymbolIconTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawnAtTheAskedSize_data();
    void drawnAtTheAskedSize();
    void disabledIsDrawnApart();
    void unknownNameGivesNoIcon();
};

// Each row is a logical side and a device pixel ratio; the fractional 1.5 case checks the rounding
// to device pixels.
void SymbolIconTests::drawnAtTheAskedSize_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("menu") << 16 << 1.0;
    QTest::newRow("menu at 2x") << 16 << 2.0;
    QTest::newRow("large at 1.5x") << 24 << 1.5;
}

void SymbolIconTests::drawnAtTheAskedSize()
{
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    const QIcon icon = SymbolIcon::icon(u"power"_s, Qt::white);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.actualSize(QSize(side, side)), QSize(side, side));

    const QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
    // For example, 16 at 2.0 gives 32 device pixels, and 24 at 1.5 gives 36.
    const int devicePixels = qRound(side * ratio);
    QCOMPARE(pixmap.size(), QSize(devicePixels, devicePixels));
    QCOMPARE(pixmap.devicePixelRatio(), ratio);
    // The same drawing as the pictogram's own pixmap at that size.
    QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             SymbolIcon::pixmap(u"power"_s, Qt::white, side, ratio)
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // A size match alone would also pass for a blank pixmap, so at least one mostly opaque pixel
    // is required.
    QVERIFY(opaquePixels(pixmap.toImage()) > 0);
}

void SymbolIconTests::disabledIsDrawnApart()
{
    const QIcon icon = SymbolIcon::icon(u"video"_s, QColor(230, 60, 60));
    const QImage normal = icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
    QCOMPARE(disabled.size(), normal.size());
    // The disabled drawing must differ from the normal one, not just be a copy of it.
    QVERIFY(disabled != normal);
    // Asking again after the other mode gives the first drawing back.
    QCOMPARE(icon.pixmap(QSize(16, 16), 1.0, QIcon::Normal).toImage(), normal);
}

void SymbolIconTests::unknownNameGivesNoIcon()
{
    QVERIFY(SymbolIcon::icon(u"no.such.symbol"_s).isNull());
    // A known name still gives a null icon when 0 is passed as the third argument.
    QVERIFY(SymbolIcon::icon(u"power"_s, Qt::white, 0).isNull());
}

int main(int argc, char *argv[])
{
    // Pixmaps need a GUI application object, so it is built before any test runs.
    QApplication application(argc, argv);
    SymbolIconTests tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "SymbolIconTests.moc"
