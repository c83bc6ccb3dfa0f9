/*
 * Tests for the image-picking helpers: shrinking a picture to fit a box, encoding it as PNG or
 * JPEG, reading a dropped item (a file, raw bytes or an already decoded picture) and the open
 * panel. Each drop goes through drop(), which records how often and when the completion ran, so a
 * test can tell synchronous refusals from asynchronous loads. The temporary folder, the HEIC bytes
 * and the context object are shared by all tests. initTestCase fills m_heic before any data
 * function reads it, and tests that load files check the log through LogCapture.
 */
#include "LogCapture.h"

#include "Features/Settings/ImagePicking/ImageOpenPanel.h"
#include "Features/Settings/ImagePicking/ImagePickerUtil.h"

#include <libheif/heif.h>

#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>
#include <QImageWriter>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;
using ImageFormat = ImagePickerUtil::ImageFormat;

// Defaults to RGB32, so the picture has no alpha unless a format such as ARGB32 is passed.
QImage filled(const QSize &size, const QColor &color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(color);
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitwise CRC-32 with the reflected polynomial that PNG chunks use: start at all ones, invert at
// the end. The expression 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
// so the polynomial is XORed in only for odd values.
quint32 crc32(QByteArrayView bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Chunk layout: a big-endian length counting only the data, then the type, the data, and a CRC
// over type plus data. For example, IEND with no data gives 4 zero bytes, "IEND" and its CRC, 12
// bytes in all.
QByteArray pngChunk(QByteArrayView type, QByteArrayView data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = type.toByteArray() + data.toByteArray();
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + crc;
}

// A few hundred bytes that declare a 60000 x 60000 picture (over 13 GiB
// decoded): Qt's allocation limit must refuse it before any pixel.
QByteArray pngBomb()
{
    // IHDR data is 13 bytes: width, height, bit depth and colour type, then compression, filter
    // and interlace left at zero.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(60000, header.data());
    qToBigEndian<quint32>(60000, header.data() + 4);
    header[8] = 8; // bits per channel
    header[9] = 6; // RGBA
    const QByteArray idat = QByteArray::fromHex("789c030000000001"); // an empty zlib stream
    // The file is a valid PNG up to its header, so only a size check made before decoding can stop
    // it.
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) + pngChunk("IDAT", idat)
        + pngChunk("IEND", {});
}

// `color` as a HEIC picture, encoded by libheif (HEVC through x265).
QByteArray heicBytes(const QSize &size, const QColor &color)
{
    // Any libheif failure returns an empty array, which initTestCase reports.
    heif_image *raw = nullptr;
    if (heif_image_create(size.width(), size.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw).code)
        return {};
    // Each libheif object is owned by a unique_ptr with its release function, so every early
    // return frees it.
    const std::unique_ptr<heif_image, void (*)(const heif_image *)> image(raw, heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, size.width(), size.height(), 8);
    int stride = 0;
    // Rows are addressed by the returned stride, which may be wider than width × 3.
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            uint8_t *pixel = plane + y * stride + x * 3;
            pixel[0] = uint8_t(color.red());
            pixel[1] = uint8_t(color.green());
            pixel[2] = uint8_t(color.blue());
        }
    }

    const std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(), heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code)
        return {};
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder *)> encoder(rawEncoder, heif_encoder_release);
    // Lossy at quality 90, so decoded colours drift slightly; near() allows for that.
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr).code)
        return {};

    QByteArray bytes;
    // The callback appends each block libheif writes to the QByteArray passed as userdata. A
    // lambda without captures converts to the plain function pointer the struct needs.
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context *, const void *data, size_t length, void *target) {
        static_cast<QByteArray *>(target)->append(static_cast<const char *>(data), qsizetype(length));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    if (heif_context_write(context.get(), &writer, &bytes).code)
        return {};
    return bytes;
}

// Compares red, green and blue only, each within the tolerance; for example (205, 55, 45) is near
// (200, 60, 40) with the default 8.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// What a drop handed its completion, and whether that was before the call returned.
struct DropOutcome
{
    // Set by drop() once handleImageDrop has returned.
    bool returned = false;
    // Every test expects exactly one completion.
    int calls = 0;
    // True when the completion ran inside handleImageDrop, before it returned.
    bool beforeReturn = false;
    QImage image;

    // The picture's size; an invalid size for no picture.
    QSize size() const { return image.isNull() ? QSize() : image.size(); }
};

} // namespace

class ImagePickerUtilTests : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_heic;
    // The context object handed to every drop.
    QObject m_context;

    // Returns an empty path if the file cannot be opened or is written short.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // The outcome sits in a shared_ptr so the completion, which may run after this returns, still
    // writes into a live object. Its callers read it through QTRY macros that spin the event loop.
    std::shared_ptr<DropOutcome> drop(const QMimeData &mimeData)
    {
        auto outcome = std::make_shared<DropOutcome>();
        ImagePickerUtil::handleImageDrop(&mimeData, &m_context, [outcome](const QImage &image) {
            ++outcome->calls;
            outcome->beforeReturn = !outcome->returned;
            outcome->image = image;
        });
        outcome->returned = true;
        return outcome;
    }

    // QMimeData is a QObject and cannot be copied, so it is returned through a pointer.
    static std::unique_ptr<QMimeData> urlDrop(const QList<QUrl> &urls)
    {
        auto mimeData = std::make_unique<QMimeData>();
        mimeData->setUrls(urls);
        return mimeData;
    }

private Q_SLOTS:
    // Runs before every data function, which is why m_heic can be used in the data rows.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_heic = heicBytes(QSize(640, 480), QColor(200, 60, 40));
        QVERIFY2(!m_heic.isEmpty(), "libheif could not encode a HEIC picture");
    }

    // The box is 800 × 800. 1600 × 1200 is scaled by 0.5 to 800 × 600, and 1000 × 2000 by 0.4 to
    // 400 × 800. Pictures that already fit are returned unchanged.
    void resizeShrinksToFitAndNeverEnlarges_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("resized");
        QTest::addColumn<bool>("sameImage");

        QTest::newRow("fits") << QSize(400, 300) << QSize(400, 300) << true;
        QTest::newRow("wide") << QSize(1600, 1200) << QSize(800, 600) << false;
        QTest::newRow("tall") << QSize(1000, 2000) << QSize(400, 800) << false;
        QTest::newRow("exactly the box") << QSize(800, 800) << QSize(800, 800) << true;
    }

    void resizeShrinksToFitAndNeverEnlarges()
    {
        QFETCH(QSize, size);
        QFETCH(QSize, resized);
        QFETCH(bool, sameImage);

        LogCapture capture;
        const QImage image = filled(size, Qt::darkCyan);
        const QImage result = ImagePickerUtil::resizeImage(image, QSize(800, 800));

        QCOMPARE(result.size(), resized);
        // Equal cache keys show the very same picture came back, not a copy.
        QCOMPARE(result.cacheKey() == image.cacheKey(), sameImage);
        // An Info line is logged only when the picture was actually resized.
        QCOMPARE(capture.messages(Level::Info, Category::UI).size(), sameImage ? 0 : 1);
    }

    void pngBytesDoNotDependOnQuality()
    {
        const QImage image = filled(QSize(64, 48), QColor(10, 120, 200, 128), QImage::Format_ARGB32);
        // For PNG the quality argument has no effect: 0.0, 0.8 and 1.0 give identical bytes.
        const std::optional<QByteArray> low = ImagePickerUtil::imageToData(image, ImageFormat::png, 0.0);
        QVERIFY(low);
        QCOMPARE(ImagePickerUtil::imageToData(image, ImageFormat::png, 0.8), low);
        QCOMPARE(ImagePickerUtil::imageToData(image, ImageFormat::png, 1.0), low);
        // Lossless: the alpha survives.
        QCOMPARE(QImage::fromData(*low, "PNG").convertToFormat(QImage::Format_ARGB32), image);
    }

    void jpegLaysTransparencyOntoWhite()
    {
        // Red under zero alpha: what shows must be white, not red or black.
        const QImage clear = filled(QSize(32, 32), QColor(255, 0, 0, 0), QImage::Format_ARGB32);
        // The result must equal, byte for byte, Qt's own JPEG of a white picture at quality 80.
        // This shows 0.8 maps to 80 on the writer's 0–100 scale and that transparent pixels are
        // laid onto white before encoding.
        const std::optional<QByteArray> bytes = ImagePickerUtil::imageToData(clear, ImageFormat::jpeg, 0.8);
        QVERIFY(bytes);

        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        QVERIFY(writer.write(filled(QSize(32, 32), Qt::white)));
        QCOMPARE(*bytes, expected);
    }

    void encodingNothingGivesNothing()
    {
        LogCapture capture;
        // A null picture gives no bytes and exactly one Error line.
        QVERIFY(!ImagePickerUtil::imageToData(QImage(), ImageFormat::jpeg, 0.8));
        QCOMPARE(capture.count(Level::Error, Category::UI, u"Failed to get bitmap representation"_s), 1);
    }

    void droppedFileLoadsOrFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("tooLarge");

        const QByteArray png = pngBytes(filled(QSize(30, 20), Qt::darkGreen));
        // Bytes past the end of a PNG are not read, so a file of any size holds it.
        const auto padded = [&png](qint64 total) { return png + QByteArray(total - png.size(), '\0'); };

        // 10,485,760 bytes is 10 × 1024 × 1024. At that size the file loads with no warning.
        QTest::newRow("at the size threshold") << u"limit.png"_s << padded(10'485'760) << QSize(30, 20) << false;
        // One byte more still loads at 30 × 20 but logs a warning with the byte count.
        QTest::newRow("one byte over") << u"over.png"_s << padded(10'485'761) << QSize(30, 20) << true;
        // Qt reads GIF but does not write it: a one-pixel GIF by hand.
        QTest::newRow("gif") << u"dot.gif"_s
                             << QByteArray::fromHex("47494638396101000100800000000000ffffff21f90401000000002c000000"
                                                    "00010001000002024401003b")
                             << QSize(1, 1) << false;
        QTest::newRow("heic") << u"photo.heic"_s << m_heic << QSize(640, 480) << false;
        // The extension alone does not make it a picture: loading fails and an Error is logged.
        QTest::newRow("text named .png") << u"notes.png"_s << QByteArray("just some text\n") << QSize() << false;
        // The declared size must be refused, so no picture is delivered.
        QTest::newRow("decompression bomb") << u"bomb.png"_s << pngBomb() << QSize() << false;
    }

    void droppedFileLoadsOrFails()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(bool, tooLarge);

        const QString path = writeFile(name, bytes);
        QVERIFY(!path.isEmpty());
        LogCapture capture;
        const auto mimeData = urlDrop({QUrl::fromLocalFile(path)});
        const auto outcome = drop(*mimeData);

        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20'000);
        // File drops always complete asynchronously, never before handleImageDrop returns.
        QVERIFY(!outcome->beforeReturn);
        QCOMPARE(outcome->size(), size);
        const QStringList errors = capture.messages(Level::Error, Category::UI);
        const QStringList warnings = capture.messages(Level::Warning, Category::UI);
        // Success logs no Error and exactly one Info line giving the size.
        if (size.isValid()) {
            QVERIFY(errors.isEmpty());
            QCOMPARE(capture.count(Level::Info, Category::UI,
                                   u"Successfully loaded image: %1x%2"_s.arg(size.width()).arg(size.height())),
                     1);
            // The centre pixel of the 640 × 480 picture is checked with a tolerance, because the
            // encoding was lossy.
            if (name.endsWith(u".heic"_s)) // decoded, not just sized
                QVERIFY(near(outcome->image.pixelColor(320, 240), QColor(200, 60, 40)));
        } else {
            // Failure logs exactly one Error naming the dropped path.
            QCOMPARE(errors, QStringList{u"Failed to load image from URL: "_s + path});
        }
        QCOMPARE(warnings,
                 tooLarge ? QStringList{u"Image file too large: %1 bytes"_s.arg(bytes.size())} : QStringList());
    }

    void heicOverTheAllocationLimitIsRefused()
    {
        // 640 x 480 RGBA is 1.2 MB: over a 1 MB limit, checked before decoding.
        const int previous = QImageReader::allocationLimit();
        // The limit is in megabytes. 640 × 480 × 4 bytes is 1,228,800, which is over 1 MB. The
        // scope guard restores the old limit even if a check fails.
        QImageReader::setAllocationLimit(1);
        const auto restore = qScopeGuard([previous] { QImageReader::setAllocationLimit(previous); });

        const auto mimeData = urlDrop({QUrl::fromLocalFile(writeFile(u"large.heic"_s, m_heic))});
        const auto outcome = drop(*mimeData);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20'000);
        QVERIFY(outcome->image.isNull());
    }

    void onlyTheFirstDroppedFileIsRead()
    {
        QList<QUrl> urls;
        // Widths 11, 22 and 33 tell the files apart. Only the first, 11 × 9, may arrive.
        for (int width : {11, 22, 33})
            urls << QUrl::fromLocalFile(writeFile(u"%1.png"_s.arg(width), pngBytes(filled(QSize(width, 9), Qt::blue))));
        const auto mimeData = urlDrop(urls);
        const auto outcome = drop(*mimeData);
        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20'000);
        QCOMPARE(outcome->size(), QSize(11, 9));
    }

    // beforeReturn is true for items refused at once. Raw bytes are decoded later, so even bytes
    // that fail to decode complete after the call returns.
    void droppedBytesAndRefusedDrops_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("beforeReturn");
        QTest::addColumn<QString>("logged");

        QTest::newRow("png bytes") << u"image/png"_s << pngBytes(filled(QSize(5, 4), Qt::red)) << QUrl() << QSize(5, 4)
                                   << false << u"Successfully loaded dropped image from data"_s;
        QTest::newRow("heic bytes") << u"image/heic"_s << m_heic << QUrl() << QSize(640, 480) << false
                                    << u"Successfully loaded dropped image from data"_s;
        QTest::newRow("bytes that do not decode") << u"image/png"_s << QByteArray("not a picture") << QUrl()
                                                  << QSize() << false << u"Unsupported dropped item type"_s;
        QTest::newRow("plain text") << u"text/plain"_s << QByteArray("hello") << QUrl() << QSize() << true
                                    << u"Dropped item is not an image"_s;
        QTest::newRow("a file that is not a picture")
            << QString() << QByteArray() << QUrl::fromLocalFile(writeFile(u"notes.txt"_s, "hello")) << QSize() << true
            << u"Dropped item is not an image"_s;
        // A non-local URL is refused at once, and the log line carries only its path.
        QTest::newRow("web address") << QString() << QByteArray() << QUrl(u"https://example.com/pics/cat.png"_s)
                                     << QSize() << true << u"Cannot access security scoped resource: /pics/cat.png"_s;
    }

    void droppedBytesAndRefusedDrops()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, bytes);
        QFETCH(QUrl, url);
        QFETCH(QSize, size);
        QFETCH(bool, beforeReturn);
        QFETCH(QString, logged);

        LogCapture capture;
        QMimeData mimeData;
        // A default QUrl is invalid, so rows without a URL put their bytes under the given MIME
        // type instead.
        if (url.isValid())
            mimeData.setUrls({url});
        else
            mimeData.setData(format, bytes);
        const auto outcome = drop(mimeData);

        QTRY_COMPARE_WITH_TIMEOUT(outcome->calls, 1, 20'000);
        QCOMPARE(outcome->beforeReturn, beforeReturn);
        QCOMPARE(outcome->size(), size);
        // Exactly one log line may contain the expected text.
        QCOMPARE(capture.linesContaining(logged).size(), 1);
    }

    void aDecodedPictureIsTakenAsItIs()
    {
        QMimeData mimeData;
        // The row's picture is delivered at its own size. QTRY_COMPARE accepts either a
        // synchronous or an asynchronous completion.
        mimeData.setImageData(filled(QSize(3, 2), Qt::yellow));
        const auto outcome = drop(mimeData);
        QTRY_COMPARE(outcome->calls, 1);
        QCOMPARE(outcome->size(), QSize(3, 2));
    }

    // Error code 1 means the load failed and 2 means the user cancelled; success rows use 0 and
    // expect a picture.
    void openPanelDeliversTheChoiceOrAnError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("errorCode");
        QTest::addColumn<QString>("description");

        QTest::newRow("a picture") << u"chosen.png"_s << pngBytes(filled(QSize(12, 8), Qt::magenta)) << QSize(12, 8)
                                   << 0 << QString();
        QTest::newRow("a heic picture") << u"chosen.heic"_s << m_heic << QSize(640, 480) << 0 << QString();
        QTest::newRow("not a picture") << u"fake.png"_s << QByteArray("text") << QSize() << 1
                                       << u"Failed to load image"_s;
        QTest::newRow("cancelled") << QString() << QByteArray() << QSize() << 2 << u"User cancelled"_s;
    }

    void openPanelDeliversTheChoiceOrAnError()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(int, errorCode);
        QFETCH(QString, description);

        QWidget owner;
        owner.show();
        // The delivered result holds either a QImage or an ImagePickerError.
        std::optional<ImageOpenPanel::Result> result;
        LogCapture capture;
        ImageOpenPanel::openImage(&owner, [&result](const ImageOpenPanel::Result &delivered) { result = delivered; });

        // The panel opens as a modal QFileDialog, so the test waits until it is the active modal
        // widget.
        QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QCOMPARE(panel->fileMode(), QFileDialog::ExistingFile);
        // An empty name means press Cancel. Otherwise the path is typed into the dialog's
        // fileNameEdit line and confirmed with Return.
        if (name.isEmpty()) {
            auto *buttons = panel->findChild<QDialogButtonBox *>();
            QVERIFY(buttons);
            buttons->button(QDialogButtonBox::Cancel)->click();
        } else {
            const QString path = writeFile(name, bytes);
            auto *fileName = panel->findChild<QLineEdit *>(u"fileNameEdit"_s);
            QVERIFY(fileName);
            fileName->setText(path);
            QTest::keyClick(fileName, Qt::Key_Return);
        }

        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20'000);
        if (errorCode == 0) {
            QVERIFY(std::holds_alternative<QImage>(*result));
            QCOMPARE(std::get<QImage>(*result).size(), size);
        } else {
            QVERIFY(std::holds_alternative<ImagePickerError>(*result));
            const auto &error = std::get<ImagePickerError>(*result);
            QCOMPARE(error.domain(), u"ImagePicker"_s);
            QCOMPARE(error.code(), errorCode);
            QCOMPARE(error.description(), description);
        }
        // The panel reports, it never logs.
        QCOMPARE(capture.messages(Level::Error, Category::UI), QStringList());
    }
};

// QTEST_MAIN creates the application object here, which the modal QFileDialog and the owner widget
// need.
QTEST_MAIN(ImagePickerUtilTests)
#include "ImagePickerUtilTests.moc"
