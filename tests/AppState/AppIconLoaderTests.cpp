/*
 * Tests for AppIconLoader run against one FakeBackend that serves PNG, text, redirect and
 * never-ending replies, and record each completion through recordDelivery so a test can see how
 * often it ran, on which thread and whether it ran before loadAppIcon returned. The helpers build
 * PNG bodies in memory, including one whose header lies about its size, and wrap them as replies.
 * The tests cover caching and its byte bound, shared downloads, refused URL schemes, size and time
 * limits, and what gets logged. LogCapture and ManualTimers let the tests check log lines and
 * drive the loader's timers without waiting in real time.
 */
#include "AppState/AppIconLoader.h"

#include "CompletionDelivery.h"
#include "FakeBackend.h"
#include "LogCapture.h"
#include "ManualTimers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;
using Icon = std::optional<QImage>;

// Encodes a solid red ARGB image as PNG; the default 4 x 3 is the size the caching test expects
// back unchanged.
QByteArray pngBytes(QSize size = QSize(4, 3))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitwise CRC over the bytes: the register starts as all ones, each byte is folded in one bit at a
// time, and the result is inverted.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `side` x `side` pixels: decoding it whole
// would take side * side * 4 bytes.
QByteArray pngDeclaring(int side)
{
    // Starts from a real 4 x 3 PNG, so only the size fields and their checksum change.
    QByteArray bytes = pngBytes();
    // Signature (8), chunk length (4), "IHDR" (4), then width and height.
    qToBigEndian<quint32>(quint32(side), bytes.data() + 16);
    // Both sides get the same value, so for 16000 the image claims 16000 x 16000, which would need
    // 1,024,000,000 bytes at 4 bytes per pixel.
    qToBigEndian<quint32>(quint32(side), bytes.data() + 20);
    // The checksum covers the chunk type and its 13 data bytes, offsets 12 through 28, and sits
    // right after them at 29; recomputing it keeps the header consistent, so the declared size is
    // read rather than the chunk being treated as corrupt.
    qToBigEndian<quint32>(crc32(bytes.mid(12, 17)), bytes.data() + 29);
    return bytes;
}

// A 200 PNG reply by default; delayMs holds the reply back so a test can act while the download is
// still running.
FakeBackend::Reply pngReply(int status = 200, int delayMs = 0, const QByteArray &body = pngBytes())
{
    FakeBackend::Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = body;
    reply.delayMs = delayMs;
    return reply;
}

FakeBackend::Reply endlessReply(qint64 announcedLength)
{
    // A valid PNG followed by 16 KiB of zeros, so the body starts as a real image.
    FakeBackend::Reply reply = pngReply(200, 0, pngBytes() + QByteArray(16 * 1024, '\0'));
    reply.endlessBody = true;
    // -1 leaves the length unannounced; the other row announces 4 GiB (4 << 30), far more than is
    // ever read.
    reply.announcedLength = announcedLength;
    return reply;
}

// The second argument is the name the loader puts in its error lines, so every expected message
// reads "for gmail".
AppItem app(const std::optional<QString> &iconUrl, const QString &id = u"a-1"_s)
{
    return AppItem(id, u"gmail"_s, u"Gmail"_s, true, iconUrl);
}

std::shared_ptr<Delivery<Icon>> load(AppIconLoader &loader, const AppItem &item)
{
    // Hands the loader the recording callback; the returned Delivery shows calls, thread and
    // result after the fact.
    return recordDelivery<Icon>([&](auto record) { loader.loadAppIcon(item, record); });
}

} // namespace

class AppIconLoaderTests : public QObject
{
    Q_OBJECT

private:
    // One server for the whole class, started once in initTestCase; init clears its request log so
    // per-path counts only see the current test.
    FakeBackend m_backend;

    QString iconUrl(const QString &path) const { return m_backend.baseUrl() + path; }
    int requestsTo(const QString &path) const { return m_backend.requestsTo(path).size(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_backend.start()); }

    void init() { m_backend.clearRequests(); }

    void downloadedIconIsCached_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("ok") << 200;
        // The status is not looked at: an image is an image.
        QTest::newRow("error status") << 404;
    }

    void downloadedIconIsCached()
    {
        QFETCH(int, status);
        const QString path = u"/icons/cached-%1.png"_s.arg(status);
        m_backend.on("GET", path, pngReply(status));
        AppIconLoader loader;
        const AppItem item = app(iconUrl(path));

        // A download must not complete inside loadAppIcon; it arrives later on the test thread.
        const auto downloaded = load(loader, item);
        QTRY_COMPARE(downloaded->calls, 1);
        QVERIFY(!downloaded->calledInsideCaller);
        QCOMPARE(downloaded->thread, QThread::currentThread());
        QVERIFY(downloaded->result->has_value());
        QCOMPARE((*downloaded->result)->size(), QSize(4, 3));
        QCOMPARE((*downloaded->result)->pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(loader.getCachedIcon(u"a-1"_s).has_value());

        // From the cache: at once, no second request.
        const auto cached = load(loader, item);
        // A cache hit completes synchronously, before load returns, and the server still saw a
        // single request.
        QCOMPARE(cached->calls, 1);
        QVERIFY(cached->calledInsideCaller);
        QCOMPARE((*cached->result)->size(), QSize(4, 3));
        QCOMPARE(requestsTo(path), 1);
    }

    void failedDownloadIsLoggedAndNotCached_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expectedLine"); // empty: any reason will do
        QTest::addColumn<bool>("reachesServer");

        QTest::newRow("text body") << iconUrl(u"/icons/text"_s)
                                   << u"Failed to load icon for gmail: Unknown error"_s << true;
        QTest::newRow("empty body") << iconUrl(u"/icons/missing"_s)
                                    << u"Failed to load icon for gmail: Unknown error"_s << true;
        // Nothing listens on port 1; the signed query must stay out of the log.
        QTest::newRow("no connection") << u"http://127.0.0.1:1/icon.png?signature=s3cret"_s << QString() << false;
    }

    void failedDownloadIsLoggedAndNotCached()
    {
        QFETCH(QString, url);
        QFETCH(QString, expectedLine);
        QFETCH(bool, reachesServer);
        m_backend.on("GET", u"/icons/text"_s, FakeBackend::Reply::text(200, "not an image"));
        m_backend.on("GET", u"/icons/missing"_s, FakeBackend::Reply::text(404, QByteArray()));
        AppIconLoader loader;
        LogCapture capture;

        const auto first = load(loader, app(url));
        // Ten seconds leaves room for a refused connection to be reported.
        QTRY_COMPARE_WITH_TIMEOUT(first->calls, 1, 10'000);
        QVERIFY(!first->calledInsideCaller);
        QVERIFY(!first->result->has_value());
        QVERIFY(!loader.getCachedIcon(u"a-1"_s).has_value());
        const QStringList errors = capture.messages(Level::Error, Category::UI);
        QCOMPARE(errors.size(), 1);
        if (expectedLine.isEmpty())
            QVERIFY(errors.first().startsWith(u"Failed to load icon for gmail: "_s));
        else
            QCOMPARE(errors.first(), expectedLine);
        QVERIFY(!capture.lines().join(u'\n').contains(u"s3cret"_s));

        // Not cached, and no longer running: the next request tries again.
        const auto second = load(loader, app(url));
        QTRY_COMPARE_WITH_TIMEOUT(second->calls, 1, 10'000);
        // Only rows that reach the fake server can show the retry as a second request there.
        if (reachesServer)
            QCOMPARE(m_backend.requestsTo(QUrl(url).path()).size(), 2);
        QCOMPARE(capture.messages(Level::Error, Category::UI).size(), 2);
    }

    // A request for an icon being downloaded gets that download's icon, with
    // the first asker, however long the download takes.
    void secondRequestDuringADownloadWaitsForIt_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::newRow("quick download") << 150;
        QTest::newRow("slow download") << 1200;
    }

    void secondRequestDuringADownloadWaitsForIt()
    {
        QFETCH(int, delayMs);
        const QString path = u"/icons/slow-%1.png"_s.arg(delayMs);
        m_backend.on("GET", path, pngReply(200, delayMs));
        AppIconLoader loader;
        const AppItem item = app(iconUrl(path));

        // The second load starts while the first download is still delayed; both must complete
        // from one request.
        const auto first = load(loader, item);
        const auto second = load(loader, item);
        QTRY_COMPARE_WITH_TIMEOUT(second->calls, 1, 10'000);
        // The second completion was awaited, so the first must already have run once by then.
        QCOMPARE(first->calls, 1);
        QVERIFY(first->result->has_value());
        QVERIFY(second->result->has_value());
        QCOMPARE(requestsTo(path), 1);
    }

    void unusableIconUrlGivesNoneAtOnce_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("expectedError"); // empty: nothing logged

        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QString();
        QTest::newRow("invalid") << std::optional<QString>(u"http://[::1/icon.png"_s) << QString();
        // Only the web is asked for icons, never local resources; quietly.
        QTest::newRow("qrc") << std::optional<QString>(u"qrc:/icons/app.png"_s) << QString();
        QTest::newRow("data") << std::optional<QString>(u"data:image/png;base64,"_s + QString::fromLatin1(pngBytes().toBase64()))
                              << QString();
        QTest::newRow("relative") << std::optional<QString>(u"icons/app.png"_s) << QString();
    }

    void unusableIconUrlGivesNoneAtOnce()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, expectedError);
        AppIconLoader loader;
        LogCapture capture;

        // Every row is refused synchronously: one completion before load returns, with nothing
        // logged since each expected error is empty.
        const auto delivery = load(loader, app(url));
        QCOMPARE(delivery->calls, 1);
        QVERIFY(delivery->calledInsideCaller);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI),
                 expectedError.isEmpty() ? QStringList() : QStringList{expectedError});
        // Waiting shows no late second completion and no request ever sent.
        QTest::qWait(50);
        QCOMPARE(delivery->calls, 1);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void fileUrlIsNeverRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"icon.png"_s);
        // The file holds a valid PNG, so an empty result shows it was never read rather than
        // failing to decode.
        QVERIFY(QImage::fromData(pngBytes()).save(file));
        AppIconLoader loader;
        LogCapture capture;

        const auto delivery = load(loader, app(QUrl::fromLocalFile(file).toString()));
        QCOMPARE(delivery->calls, 1);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI), QStringList());
        QVERIFY(!loader.getCachedIcon(u"a-1"_s).has_value());
    }

    void loaderDestroyedDuringADownloadCallsNoCompletion()
    {
        m_backend.on("GET", u"/icons/gone.png"_s, pngReply(200, 200));
        auto loader = std::make_unique<AppIconLoader>();
        const AppItem item = app(iconUrl(u"/icons/gone.png"_s));
        const auto first = load(*loader, item);
        const auto duplicate = load(*loader, item);
        // Waits until the request reaches the server, so the loader is destroyed mid-download,
        // within the 200 ms delay.
        QTRY_COMPARE(requestsTo(u"/icons/gone.png"_s), 1);
        loader.reset();

        // 700 ms is well past the delay; neither the first asker nor the waiting duplicate may be
        // called.
        QTest::qWait(700);
        QCOMPARE(first->calls, 0);
        QCOMPARE(duplicate->calls, 0);
    }

    void preloadFillsTheCache()
    {
        m_backend.on("GET", u"/icons/one.png"_s, pngReply());
        m_backend.on("GET", u"/icons/two.png"_s, pngReply());
        AppIconLoader loader;
        loader.preloadAppIcons({app(iconUrl(u"/icons/one.png"_s), u"one"_s),
                                app(iconUrl(u"/icons/two.png"_s), u"two"_s), app(std::nullopt, u"none"_s)});

        QTRY_VERIFY(loader.getCachedIcon(u"one"_s).has_value() && loader.getCachedIcon(u"two"_s).has_value());
        QVERIFY(!loader.getCachedIcon(u"none"_s).has_value());
        // The item without a URL makes no request, so exactly two.
        QCOMPARE(m_backend.requestCount(), 2);
    }

    void iconOverTheLimitIsDroppedWithOneWarning_data()
    {
        QTest::addColumn<qint64>("announcedLength"); // -1: chunked, no length

        QTest::newRow("endless stream") << qint64(-1);
        QTest::newRow("endless under a huge length") << (qint64(4) << 30);
    }

    // An icon host that streams without end costs no more than the limit.
    void iconOverTheLimitIsDroppedWithOneWarning()
    {
        QFETCH(qint64, announcedLength);
        m_backend.on("GET", u"/icons/endless.png"_s, endlessReply(announcedLength));
        AppIconLoader loader;
        LogCapture capture;

        const auto delivery = load(loader, app(iconUrl(u"/icons/endless.png"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(delivery->calls, 1, 10'000);
        QVERIFY(!delivery->result->has_value());
        QVERIFY(!loader.getCachedIcon(u"a-1"_s).has_value());
        // Exactly one warning, naming the host and the loader's own download limit, and no UI
        // error for the dropped icon.
        QCOMPARE(capture.messages(Level::Warning, Category::Network),
                 QStringList{u"Dropped the reply from 127.0.0.1: its body is over the limit of %1 bytes"_s.arg(
                     loader.limits().downloadBytes)});
        QCOMPARE(capture.messages(Level::Error, Category::UI), QStringList());
        // The server must see the endless connection closed, showing the loader stopped reading.
        QTRY_COMPARE_WITH_TIMEOUT(m_backend.endlessRepliesOpen(), 0, 30'000);
    }

    void iconIsKeptAtItsShownSize_data()
    {
        QTest::addColumn<QSize>("served");
        QTest::addColumn<QSize>("cached");

        // Icons are scaled to fit within 180 on their longer side, keeping the aspect ratio: 1024
        // x 512 becomes 180 x 90 and 300 x 600 becomes 90 x 180, while 64 x 64 is not enlarged.
        QTest::newRow("wide") << QSize(1024, 512) << QSize(180, 90);
        QTest::newRow("tall") << QSize(300, 600) << QSize(90, 180);
        QTest::newRow("largest declared side") << QSize(2048, 2048) << QSize(180, 180);
        QTest::newRow("small stays") << QSize(64, 64) << QSize(64, 64);
    }

    void iconIsKeptAtItsShownSize()
    {
        QFETCH(QSize, served);
        QFETCH(QSize, cached);
        m_backend.on("GET", u"/icons/large.png"_s, pngReply(200, 0, pngBytes(served)));
        AppIconLoader loader;

        const auto delivery = load(loader, app(iconUrl(u"/icons/large.png"_s)));
        QTRY_COMPARE(delivery->calls, 1);
        QVERIFY(delivery->result->has_value());
        QCOMPARE((*delivery->result)->size(), cached);
        QCOMPARE(loader.getCachedIcon(u"a-1"_s)->size(), cached);
        // The cache's byte count equals the stored image's bytes, so it measures the scaled image,
        // not the downloaded one.
        QCOMPARE(loader.cachedBytes(), (*delivery->result)->sizeInBytes());
    }

    // Checked before decoding: the picture is never made.
    void imageDeclaringAHugeSizeIsNotDecoded()
    {
        QByteArray huge = pngDeclaring(16'000);
        QBuffer buffer(&huge);
        buffer.open(QIODevice::ReadOnly);
        // Confirms the fixture really declares 16000 x 16000, so the test depends on the loader's
        // check and not on a broken file.
        QCOMPARE(QImageReader(&buffer).size(), QSize(16'000, 16'000));
        m_backend.on("GET", u"/icons/huge.png"_s, pngReply(200, 0, huge));
        AppIconLoader loader;
        LogCapture capture;

        const auto delivery = load(loader, app(iconUrl(u"/icons/huge.png"_s)));
        QTRY_COMPARE(delivery->calls, 1);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI),
                 QStringList{u"Failed to load icon for gmail: the image is 16000 x 16000 pixels, more than an icon may be"_s});
        QCOMPARE(loader.cachedBytes(), 0);
    }

    // The least recently used icons make room for new ones.
    void cacheStaysWithinItsBound()
    {
        m_backend.on("GET", u"/icons/big.png"_s, pngReply(200, 0, pngBytes(QSize(400, 400))));
        // Each 400 x 400 download is kept at 180 x 180, so one icon costs 129,600 bytes and the
        // cache holds exactly three.
        const qsizetype iconBytes = 180 * 180 * 4;
        AppIconLoader::Limits limits;
        limits.cacheBytes = 3 * iconBytes;
        AppIconLoader loader(limits);

        // Touching app-0 after each load keeps it most recent, so evictions go in load order:
        // app-1 at i = 3, app-2 at 4, app-3 at 5, leaving app-0, app-4 and app-5.
        for (int i = 0; i < 6; ++i) {
            const QString id = u"app-%1"_s.arg(i);
            const auto delivery = load(loader, app(iconUrl(u"/icons/big.png"_s), id));
            QTRY_COMPARE(delivery->calls, 1);
            QVERIFY(delivery->result->has_value());
            QVERIFY(loader.cachedBytes() <= limits.cacheBytes);
            // A cache hit counts as a use.
            QVERIFY(loader.getCachedIcon(u"app-0"_s).has_value());
        }
        QCOMPARE(loader.cachedBytes(), limits.cacheBytes);
        QVERIFY(loader.getCachedIcon(u"app-0"_s).has_value());
        QVERIFY(!loader.getCachedIcon(u"app-1"_s).has_value());
        QVERIFY(loader.getCachedIcon(u"app-5"_s).has_value());
    }

    void redirectsLeadingNowhereGiveNoIconQuietly_data()
    {
        QTest::addColumn<QByteArray>("location");

        QTest::newRow("loop") << QByteArray("/icons/loop.png");
        QTest::newRow("to a file") << QByteArray("file:///etc/hostname");
        QTest::newRow("to data") << QByteArray("data:image/png;base64,") + pngBytes().toBase64();
    }

    void redirectsLeadingNowhereGiveNoIconQuietly()
    {
        QFETCH(QByteArray, location);
        m_backend.on("GET", u"/icons/loop.png"_s, FakeBackend::Reply::redirect(302, location));
        AppIconLoader loader;
        // Captures from warning level up, so the empty check below rules out warnings as well as
        // errors.
        LogCapture capture(Level::Warning);

        const auto delivery = load(loader, app(iconUrl(u"/icons/loop.png"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(delivery->calls, 1, 10'000);
        QVERIFY(!delivery->result->has_value());
        QVERIFY(!loader.getCachedIcon(u"a-1"_s).has_value());
        QCOMPARE(capture.lines(), QStringList());
    }

    // A host that sends a byte now and then is cut off at the whole-download limit.
    void slowIconHostTimesOut()
    {
        // Sends a chunk every 20 ms, so data keeps arriving and only a limit on the whole
        // transfer, not an idle limit, can end it.
        FakeBackend::Reply drip = FakeBackend::Reply::eventStream({"a", "b", "c"});
        drip.chunkIntervalMs = 20;
        m_backend.on("GET", u"/icons/drip.png"_s, drip);
        ManualTimers clock;
        AppIconLoader::Limits limits;
        limits.timers = clock.factory();
        AppIconLoader loader(limits);
        LogCapture capture;

        const auto delivery = load(loader, app(iconUrl(u"/icons/drip.png"_s)));
        QTRY_COMPARE(requestsTo(u"/icons/drip.png"_s), 1);
        // Lets the request start and a few chunks arrive before the manual clock moves.
        QTest::qWait(100);
        // One millisecond short of the transfer timeout, the download must still be running.
        clock.advance(limits.transferTimeout - std::chrono::milliseconds(1));
        QTest::qWait(20);
        QCOMPARE(delivery->calls, 0);

        clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(delivery->calls, 1);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI),
                 QStringList{u"Failed to load icon for gmail: The request timed out."_s});
        // Closes the drip stream, which the server would otherwise keep feeding.
        m_backend.closeStreams();
    }
};

QTEST_MAIN(AppIconLoaderTests)
#include "AppIconLoaderTests.moc"
