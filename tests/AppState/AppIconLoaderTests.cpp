#include "AppState/AppIconLoader.h"

#include "CompletionDelivery.h"
#include "FakeBackend.h"
#include "LogCapture.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Category = Logger::Category;
using Level = Logger::Level;
using Icon = std::optional<QImage>;

QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

FakeBackend::Reply pngReply(int status = 200, int delayMs = 0)
{
    FakeBackend::Reply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "image/png"}};
    reply.body = pngBytes();
    reply.delayMs = delayMs;
    return reply;
}

AppItem app(const std::optional<QString> &iconUrl, const QString &id = u"a-1"_s)
{
    return AppItem(id, u"gmail"_s, u"Gmail"_s, true, iconUrl);
}

std::shared_ptr<Delivery<Icon>> load(AppIconLoader &loader, const AppItem &item)
{
    return recordDelivery<Icon>([&](auto record) { loader.loadAppIcon(item, record); });
}

} // namespace

class AppIconLoaderTests : public QObject
{
    Q_OBJECT

private:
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
        if (reachesServer)
            QCOMPARE(m_backend.requestsTo(QUrl(url).path()).size(), 2);
        QCOMPARE(capture.messages(Level::Error, Category::UI).size(), 2);
    }

    void secondRequestDuringADownloadWaitsForIt_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("secondGetsIcon");

        QTest::newRow("download done in time") << 150 << true;
        QTest::newRow("download still running") << 1200 << false;
    }

    void secondRequestDuringADownloadWaitsForIt()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, secondGetsIcon);
        const QString path = u"/icons/slow-%1.png"_s.arg(delayMs);
        m_backend.on("GET", path, pngReply(200, delayMs));
        AppIconLoader loader;
        const AppItem item = app(iconUrl(path));

        QElapsedTimer clock;
        clock.start();
        const auto first = load(loader, item);
        const auto second = load(loader, item);
        QTRY_COMPARE(second->calls, 1);
        const qint64 secondAfter = clock.elapsed();
        QVERIFY2(secondAfter >= 450, qPrintable(u"after %1 ms"_s.arg(secondAfter)));
        QCOMPARE(second->result->has_value(), secondGetsIcon);

        QTRY_COMPARE(first->calls, 1);
        QVERIFY(first->result->has_value());
        QCOMPARE(requestsTo(path), 1);
    }

    void unusableIconUrlGivesNoneAtOnce_data()
    {
        QTest::addColumn<std::optional<QString>>("url");
        QTest::addColumn<QString>("expectedError"); // empty: nothing logged

        QTest::newRow("absent") << std::optional<QString>() << QString();
        QTest::newRow("empty") << std::optional<QString>(u""_s) << QString();
        QTest::newRow("invalid") << std::optional<QString>(u"http://[::1/icon.png"_s) << QString();
        // Only the web is asked for icons, never local resources.
        QTest::newRow("qrc") << std::optional<QString>(u"qrc:/icons/app.png"_s)
                             << u"Failed to load icon for gmail: unsupported URL scheme \"qrc\""_s;
        QTest::newRow("data") << std::optional<QString>(u"data:image/png;base64,"_s + QString::fromLatin1(pngBytes().toBase64()))
                              << u"Failed to load icon for gmail: unsupported URL scheme \"data\""_s;
        QTest::newRow("relative") << std::optional<QString>(u"icons/app.png"_s)
                                  << u"Failed to load icon for gmail: unsupported URL scheme \"\""_s;
    }

    void unusableIconUrlGivesNoneAtOnce()
    {
        QFETCH(std::optional<QString>, url);
        QFETCH(QString, expectedError);
        AppIconLoader loader;
        LogCapture capture;

        const auto delivery = load(loader, app(url));
        QCOMPARE(delivery->calls, 1);
        QVERIFY(delivery->calledInsideCaller);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI),
                 expectedError.isEmpty() ? QStringList() : QStringList{expectedError});
        QTest::qWait(50);
        QCOMPARE(delivery->calls, 1);
        QCOMPARE(m_backend.requestCount(), 0);
    }

    void fileUrlIsNeverRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(u"icon.png"_s);
        QVERIFY(QImage::fromData(pngBytes()).save(file));
        AppIconLoader loader;
        LogCapture capture;

        const auto delivery = load(loader, app(QUrl::fromLocalFile(file).toString()));
        QCOMPARE(delivery->calls, 1);
        QVERIFY(!delivery->result->has_value());
        QCOMPARE(capture.messages(Level::Error, Category::UI),
                 QStringList{u"Failed to load icon for gmail: unsupported URL scheme \"file\""_s});
        QVERIFY(!loader.getCachedIcon(u"a-1"_s).has_value());
    }

    void loaderDestroyedDuringADownloadCallsNoCompletion()
    {
        m_backend.on("GET", u"/icons/gone.png"_s, pngReply(200, 200));
        auto loader = std::make_unique<AppIconLoader>();
        const AppItem item = app(iconUrl(u"/icons/gone.png"_s));
        const auto first = load(*loader, item);
        const auto duplicate = load(*loader, item);
        QTRY_COMPARE(requestsTo(u"/icons/gone.png"_s), 1);
        loader.reset();

        QTest::qWait(700);
        QCOMPARE(first->calls, 0);
        // The waiting duplicate still hears, with nothing.
        QCOMPARE(duplicate->calls, 1);
        QVERIFY(!duplicate->result->has_value());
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
        QCOMPARE(m_backend.requestCount(), 2);
    }
};

QTEST_MAIN(AppIconLoaderTests)
#include "AppIconLoaderTests.moc"
