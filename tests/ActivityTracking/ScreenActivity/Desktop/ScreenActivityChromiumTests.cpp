#include "DesktopTracker.h"
#include "HeadlessChromium.h"
#include "LogCapture.h"
#include "PageServer.h"
#include "ShownChromium.h"

#include <QDeadlineTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace std::chrono_literals;
using Level = Logger::Level;
using Category = Logger::Category;

namespace {

// A page titled after the host it was asked of.
QByteArray pageFor(const QByteArray &request)
{
    const QByteArray host = request.contains("Host: blocked-site.com") ? "Blocked" : "Allowed";
    return "<html><head><title>" + host + " page</title></head><body><p>" + host + " text</p></body></html>";
}

} // namespace

// The tracker against Debian's Chromium, shown in the private desktop with
// its renderer's accessibility on: the page's address comes from the
// address bar over AT-SPI, its words from its web area, and a blocked
// domain gives no reading.
class ScreenActivityChromiumTests : public QObject
{
    Q_OBJECT

private:
    void openInChromium(const QString &host)
    {
        const QString url = QStringLiteral("http://%1:%2/page.html").arg(host).arg(m_server.serverPort());
        auto chromium = std::make_unique<ShownChromium>();
        QVERIFY2(chromium->start(m_folder.filePath(QStringLiteral("profile")), url,
                                 {QStringLiteral("--host-resolver-rules=MAP *.com 127.0.0.1")}),
                 qPrintable(chromium->errorString()));
        m_chromiums.push_back(std::move(chromium));
    }


private Q_SLOTS:
    void initTestCase()
    {
        if (!HeadlessChromium::isInstalled())
            QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
        QVERIFY(m_folder.isValid());
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        // Text from the page's tree alone: a picture of the window, whose
        // recognised text holds the page too, must not pass for it.
        const QString missing = m_desktop.startBlocking(QStringLiteral("blocked-site.com"), false);
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTRY_VERIFY(m_desktop.tracker().isTracking());
    }

    void cleanupTestCase() { m_chromiums.clear(); }

    // The page's own words, read in its web area, with none of the
    // placeholders Chromium puts where each child element sits.
    void anAllowedPageIsRead()
    {
        openInChromium(QStringLiteral("allowed-site.com"));
        const bool read = m_desktop.readUntil(
            [](const ActivityData &reading) {
                return reading.windowTitle && reading.windowTitle->contains(QStringLiteral("Allowed page"))
                    && reading.ocrText && reading.ocrText->contains(QStringLiteral("Allowed text"));
            },
            60'000);
        const ActivityData reading = m_desktop.tracker().lastActivity().value_or(ActivityData{});
        QVERIFY2(read, qPrintable(reading.windowTitle.value_or(QStringLiteral("(no title)")) + u": "_qs
                                  + reading.ocrText.value_or(QStringLiteral("(no text)"))));
        QCOMPARE(reading.bundleId, std::optional<QString>(QStringLiteral("chromium")));
        QVERIFY2(!reading.ocrText->contains(QChar(0xFFFC)), qPrintable(*reading.ocrText));
    }

    // The title names no address, so only the address bar can give the
    // domain away. The info log says a site was blocked, never which.
    void aBlockedPageGivesOnlyTheHost()
    {
        LogCapture log(Logger::Level::Debug);
        const QString hostLine = QStringLiteral("Domain blocked for privacy: blocked-site.com");
        openInChromium(QStringLiteral("blocked-site.com"));
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired() && log.count(Level::Debug, Category::Screenshot, hostLine) < 2) {
            m_desktop.timers().advance(5s);
            QTest::qWait(250);
        }
        QVERIFY2(log.count(Level::Debug, Category::Screenshot, hostLine) >= 2,
                 qPrintable(log.messages(Level::Info, Category::Screenshot).join(u'\n') + u"\nlast title: "_qs
                            + m_desktop.tracker().lastActivity().value_or(ActivityData{}).windowTitle.value_or(QString())));
        QCOMPARE(log.count(Level::Info, Category::Screenshot, QStringLiteral("Domain blocked for privacy")), 1);
        QVERIFY(log.linesContaining(QStringLiteral("blocked-site"), Level::Info).isEmpty());
        const std::optional<ActivityData> &reading = m_desktop.tracker().lastActivity();
        QVERIFY(!reading || !reading->windowTitle || !reading->windowTitle->contains(QStringLiteral("Blocked page")));
        QVERIFY(log.linesContaining(QStringLiteral("page.html")).isEmpty());
    }

private:
    QTemporaryDir m_folder;
    PageServer m_server{pageFor};
    DesktopTracker m_desktop;
    std::vector<std::unique_ptr<ShownChromium>> m_chromiums;
};

QTEST_MAIN(ScreenActivityChromiumTests)
#include "ScreenActivityChromiumTests.moc"
