/*
 * Tests the prepared-pixels file format: write stores an image and read returns it premultiplied,
 * or a null image for anything damaged, missing or malformed. Each damage row writes a good file,
 * overwrites some header bytes or chops bytes from its end, writes it back and expects a null
 * read.
 */
#include "Platform/ImageDecoding/PreparedImageFile.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A picture with transparent, half-transparent and opaque parts.
QImage sample()
{
    // Odd sizes, and a half-transparent strip on the left whose colours change under
    // premultiplication, so a lossy or wrongly converted round trip shows.
    QImage image(37, 19, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, 20, 19), QColor(200, 40, 90, 128));
    painter.fillRect(QRect(20, 5, 17, 9), QColor(10, 220, 30));
    return image;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Truncate makes a shortened byte array replace the whole file, and the write must take every
    // byte.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// The decoded pixels the first screen reads instead of its PNGs.
class PreparedImageFileTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsEveryPixel()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"sample.pixels"_s);
        QVERIFY(PreparedImageFile::write(sample(), path));
        // A 20-byte header then four bytes per pixel: 20 + 37 × 19 × 4 = 2832.
        QCOMPARE(QFile(path).size(), 20 + 37 * 19 * 4);
        const QImage read = PreparedImageFile::read(path);
        QCOMPARE(read.format(), QImage::Format_ARGB32_Premultiplied);
        // Compared against the premultiplied conversion, because read hands back that format.
        QCOMPARE(read, sample().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    // Anything but a whole file of this form reads as no picture, so the
    // caller falls back to the PNG.
    void refusesWhatIsNotWhole_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<int>("cutBytes");
        QTest::newRow("another magic") << 0 << QByteArray("PNG!") << 0;
        QTest::newRow("cut short") << 0 << QByteArray() << 4;
        // Chopping all 2812 pixel bytes leaves only the 20-byte header.
        QTest::newRow("only a header") << 0 << QByteArray() << 37 * 19 * 4;
        QTest::newRow("a wider picture than its rows") << 4 << QByteArray("\x26\0\0\0", 4) << 0;
        QTest::newRow("no height") << 8 << QByteArray("\0\0\0\0", 4) << 0;
        QTest::newRow("rows of another length") << 12 << QByteArray("\x98\0\0\0", 4) << 0;
        QTest::newRow("another format") << 16 << QByteArray("\x05\0\0\0", 4) << 0;
        QTest::newRow("too large") << 4 << QByteArray("\x01\x20\0\0", 4) << 0;
    }
    void refusesWhatIsNotWhole()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, replacement);
        QFETCH(int, cutBytes);
        QTemporaryDir folder;
        const QString path = folder.filePath(u"sample.pixels"_s);
        QVERIFY(PreparedImageFile::write(sample(), path));
        QByteArray bytes = readAll(path);
        // Overwrites four bytes at the row's offset inside the header, then chops cutBytes from
        // the end.
        bytes.replace(offset, replacement.size(), replacement);
        bytes.chop(cutBytes);
        QVERIFY(writeAll(path, bytes));
        QVERIFY(PreparedImageFile::read(path).isNull());
    }

    void aMissingFileIsNoPicture()
    {
        QVERIFY(PreparedImageFile::read(u"/nonexistent/logo.pixels"_s).isNull());
        // Both a path that does not exist and an empty path must give a null image.
        QVERIFY(PreparedImageFile::read(QString()).isNull());
    }
};

QTEST_GUILESS_MAIN(PreparedImageFileTests)
#include "PreparedImageFileTests.moc"
