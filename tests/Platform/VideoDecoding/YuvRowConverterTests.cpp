#include "Platform/VideoDecoding/YuvRowConverter.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

// Rows of video pixels turned into RGB: the standard's colours, and the same
// colour for a pixel whether it is converted alone or in a long row (where
// vector code converts it).
class YuvRowConverterTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void givesTheStandardColours_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("white") << 235 << 128 << 128 << QColor(255, 255, 255);
        QTest::newRow("black") << 16 << 128 << 128 << QColor(0, 0, 0);
        QTest::newRow("grey") << 126 << 128 << 128 << QColor(128, 128, 128);
        QTest::newRow("red") << 81 << 90 << 240 << QColor(255, 0, 0);
        QTest::newRow("green") << 145 << 54 << 34 << QColor(0, 255, 0);
        QTest::newRow("blue") << 41 << 240 << 110 << QColor(0, 0, 255);
        QTest::newRow("below black") << 0 << 128 << 128 << QColor(0, 0, 0);
        QTest::newRow("above white") << 255 << 128 << 128 << QColor(255, 255, 255);
    }
    void givesTheStandardColours()
    {
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QColor, colour);
        // One pixel alone, and a row long enough for the vector code.
        for (const int count : {1, 37}) {
            const std::vector<uchar> ys(static_cast<size_t>(count), static_cast<uchar>(y));
            const std::vector<uchar> us(static_cast<size_t>(count), static_cast<uchar>(u));
            const std::vector<uchar> vs(static_cast<size_t>(count), static_cast<uchar>(v));
            std::vector<QRgb> row(static_cast<size_t>(count));
            YuvRowConverter().convert(ys.data(), us.data(), vs.data(), 0, count, {}, row.data());
            for (const QRgb pixel : row) {
                QCOMPARE(qAlpha(pixel), 255);
                QVERIFY2(std::abs(qRed(pixel) - colour.red()) <= 2 && std::abs(qGreen(pixel) - colour.green()) <= 2
                             && std::abs(qBlue(pixel) - colour.blue()) <= 2,
                         qPrintable(QColor(pixel).name()));
            }
        }
    }

    void aPixelHasOneColourWhereverItIsConverted_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("tint");
        QTest::newRow("untinted") << 256 << 0;
        QTest::newRow("darkened") << 100 << 156 * 40;
    }
    void aPixelHasOneColourWhereverItIsConverted()
    {
        QFETCH(int, keep);
        QFETCH(int, tint);
        const YuvRowConverter::Tint rowTint{tint, tint / 2, tint / 3, keep};
        std::mt19937 random(3);
        const int count = 75;
        std::vector<uchar> ys(count);
        std::vector<uchar> us(count / 2 + 1);
        std::vector<uchar> vs(count / 2 + 1);
        for (uchar &value : ys)
            value = uchar(random());
        for (uchar &value : us)
            value = uchar(random());
        for (uchar &value : vs)
            value = uchar(random());
        YuvRowConverter converter;
        for (const int chromaLeft : {0, 1}) {
            std::vector<QRgb> row(count);
            converter.convert(ys.data(), us.data(), vs.data(), chromaLeft, count, rowTint, row.data());
            for (int i = 0; i < count; ++i) {
                const int sample = (i + chromaLeft) / 2;
                QRgb alone = 0;
                converter.convert(ys.data() + i, us.data() + sample, vs.data() + sample, 0, 1, rowTint, &alone);
                QVERIFY2(row[size_t(i)] == alone, qPrintable(QString::number(i)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(YuvRowConverterTests)
#include "YuvRowConverterTests.moc"
