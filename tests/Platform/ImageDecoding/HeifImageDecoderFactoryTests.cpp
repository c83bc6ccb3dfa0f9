/*
 * Tests the HEIF file-type check on hand-built headers and the decoder factory's choice between
 * the loaded module and the unavailable fallback. fileTypeBox writes an "ftyp" box in front of an
 * empty "meta" box, and each data row pairs such bytes with whether HeifFileType::matches should
 * accept them.
 */
#include "Platform/ImageDecoding/HeifFileType.h"
#include "Platform/ImageDecoding/HeifImageDecoderFactory.h"
#include "Platform/ImageDecoding/UnavailableHeifImageDecoder.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An "ftyp" box with the given major brand and compatible brands.
QByteArray fileTypeBox(QByteArrayView major, const QList<QByteArray> &compatible)
{
    QByteArray box;
    box += major.toByteArray();
    box += QByteArray(4, '\0'); // minor version
    for (const QByteArray &brand : compatible)
        box += brand;
    // The big-endian size counts the 8-byte size and type header: fileTypeBox("heix", {}) holds 8
    // bytes of brand and minor version, so its size is 16.
    const quint32 size = quint32(box.size() + 8);
    QByteArray head(4, '\0');
    head[0] = char(size >> 24);
    head[1] = char(size >> 16);
    head[2] = char(size >> 8);
    head[3] = char(size);
    return head + "ftyp" + box + QByteArray("\0\0\0\x08meta", 8);
}

} // namespace

class HeifImageDecoderFactoryTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heifIsToldByItsFileTypeBox_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("heif");

        QTest::newRow("heic") << fileTypeBox("heic", {"mif1", "heic"}) << true;
        QTest::newRow("heix") << fileTypeBox("heix", {}) << true;
        QTest::newRow("compatible mif1 only") << fileTypeBox("abcd", {"isom", "mif1"}) << true;
        QTest::newRow("mp4 video") << fileTypeBox("isom", {"isom", "iso2", "mp41"}) << false;
        // The brand appended after the whole box lies outside the size the box declares, so it
        // must not count.
        QTest::newRow("brand past the box") << fileTypeBox("isom", {}) + "heic" << false;
        QTest::newRow("png") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") << false;
        // Twelve bytes whose size field claims more than is present, so the brand must not be
        // read.
        QTest::newRow("too short") << QByteArray("\0\0\0\x10" "ftypheic", 12) << false;
    }

    void heifIsToldByItsFileTypeBox()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, heif);
        QCOMPARE(HeifFileType::matches(head), heif);
    }

    void aMissingModuleGivesTheUnavailableDecoder()
    {
        const auto decoder = HeifImageDecoderFactory::create(u"/nonexistent/kestrin-image-heif.so"_s);
        QVERIFY(!decoder->isAvailable());
        // The fallback must be that exact type, and it decodes nothing.
        QVERIFY(dynamic_cast<const UnavailableHeifImageDecoder *>(decoder.get()));
        QVERIFY(decoder->decode(fileTypeBox("heic", {})).isNull());
    }

    void theBuiltModuleLoads()
    {
        QVERIFY2(QFileInfo::exists(HeifImageDecoderFactory::heifModulePath()),
                 qPrintable(HeifImageDecoderFactory::heifModulePath()));
        // Needs the built module at heifModulePath; the check above prints that path when it is
        // missing.
        const auto decoder = HeifImageDecoderFactory::heif();
        QVERIFY(decoder->isAvailable());
        // Bytes that are not a picture give nothing, and nothing breaks.
        QVERIFY(decoder->decode(fileTypeBox("heic", {"mif1"})).isNull());
    }
};

QTEST_GUILESS_MAIN(HeifImageDecoderFactoryTests)
#include "HeifImageDecoderFactoryTests.moc"
