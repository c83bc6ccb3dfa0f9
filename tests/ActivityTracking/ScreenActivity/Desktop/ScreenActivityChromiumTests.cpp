#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"
#include "Platform/TextRecognition/TextRecognizer.h"
#include "Platform/TextRecognition/TextRecognizerFactory.h"
#include "Platform/WindowList/WindowList.h"
#include "Platform/WindowList/WindowListFactory.h"

#include "HeadlessChromium.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "ScopedEnv.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace std::chrono_literals;
using Level = Logger::Level;
using Category = Logger::Category;

namespace {

// Answers every request with a page titled after the host it was asked of.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    if (!request.contains("\r\n\r\n"))
                        return;
                    const QByteArray host = request.contains("Host: blocked-site.com") ? "Blocked" : "Allowed";
                    const QByteArray body = "<html><head><title>" + host + " page</title></head><body><p>" + host
                                            + " text</p></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

// The tracker against Debian's Chromium, shown in the private desktop with
// its renderer's accessibility on: the page's address comes from the
// address bar over AT-SPI and a blocked domain gives no reading.
class ScreenActivityChromiumTests : public QObject
{
    Q_OBJECT

private:
    void openInChromium(const QString &host)
    {
        const QString url = QStringLiteral("http://%1:%2/page.html").arg(host).arg(m_server.serverPort());
        auto *chromium = new QProcess(this);
        chromium->setProgram(HeadlessChromium::path());
        chromium->setArguments({QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                                QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                                QStringLiteral("--force-renderer-accessibility"),
                                QStringLiteral("--host-resolver-rules=MAP *.com 127.0.0.1"),
                                QStringLiteral("--user-data-dir=") + m_folder.filePath(QStringLiteral("profile")), url});
        // A group of its own, so that its helper processes end with it.
        chromium->setChildProcessModifier([] { ::setsid(); });
        chromium->setStandardOutputFile(QProcess::nullDevice());
        chromium->setStandardErrorFile(QProcess::nullDevice());
        chromium->start();
        QVERIFY(chromium->waitForStarted(10'000));
        m_chromiums.append(chromium);
    }

    // Timer readings until the front window's title contains `title`.
    bool tickUntilTitle(const QString &title, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const std::optional<ActivityData> &reading = m_tracker->lastActivity();
            if (reading && reading->windowTitle && reading->windowTitle->contains(title))
                return true;
            m_timers.advance(5s);
            QTest::qWait(250);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!HeadlessChromium::isInstalled())
            QSKIP("Chromium is not installed at /usr/bin/chromium (setup.sh test installs it)");
        QVERIFY(m_folder.isValid());
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("filters.ini")), QSettings::IniFormat);
        m_appFilter = std::make_unique<AppFilteringManager>(m_settings.get());
        m_domainFilter = std::make_unique<DomainFilteringManager>(m_settings.get());
        m_domainFilter->setCustomBlockedDomainsText(QStringLiteral("blocked-site.com"));
        m_domainFilter->updateBlockedDomainsFromText();

        std::shared_ptr<WindowList> windows(WindowListFactory::create(nullptr));
        QVERIFY2(windows->isAvailable(), qPrintable(windows->unavailableReason()));
        const PermissionCenter::Facilities facilities = PermissionCenter::desktopFacilities();
        m_permissionCenter = std::make_unique<PermissionCenter>(facilities);
        m_permissionManager = std::make_unique<PermissionManager>();
        m_tracker = std::make_unique<ScreenActivityTracker>(ScreenActivityTracker::Dependencies{
            windows, facilities.accessibility, facilities.windowCapture, TextRecognizerFactory::create(),
            m_permissionCenter.get(), m_permissionManager.get(), m_appFilter.get(), m_domainFilter.get(),
            m_timers.factory()});
        m_permissionManager->updatePermissions(true, false);
        QTRY_VERIFY(m_tracker->isTracking());
    }

    void cleanupTestCase()
    {
        m_tracker.reset();
        for (QProcess *chromium : std::as_const(m_chromiums)) {
            if (chromium->state() == QProcess::NotRunning)
                continue;
            const pid_t group = pid_t(chromium->processId());
            ::kill(-group, SIGTERM);
            if (!chromium->waitForFinished(5'000)) {
                ::kill(-group, SIGKILL);
                chromium->waitForFinished(5'000);
            }
        }
    }

    void anAllowedPageIsRead()
    {
        openInChromium(QStringLiteral("allowed-site.com"));
        QVERIFY2(tickUntilTitle(QStringLiteral("Allowed page"), 60'000), "no reading of the allowed page");
        const ActivityData reading = *m_tracker->lastActivity();
        QCOMPARE(reading.bundleId, std::optional<QString>(QStringLiteral("chromium")));
    }

    // The title names no address, so only the address bar can give the
    // domain away.
    void aBlockedPageGivesOnlyTheHost()
    {
        LogCapture log(Logger::Level::Info);
        openInChromium(QStringLiteral("blocked-site.com"));
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()
               && log.count(Level::Info, Category::Screenshot, QStringLiteral("Domain blocked for privacy: blocked-site.com")) == 0) {
            m_timers.advance(5s);
            QTest::qWait(250);
        }
        QVERIFY2(log.count(Level::Info, Category::Screenshot, QStringLiteral("Domain blocked for privacy: blocked-site.com")) > 0,
                 qPrintable(log.messages(Level::Info, Category::Screenshot).join(u'\n') + u"\nlast title: "_qs
                            + m_tracker->lastActivity().value_or(ActivityData{}).windowTitle.value_or(QString())));
        const std::optional<ActivityData> &reading = m_tracker->lastActivity();
        QVERIFY(!reading || !reading->windowTitle || !reading->windowTitle->contains(QStringLiteral("Blocked page")));
        QVERIFY(log.linesContaining(QStringLiteral("page.html")).isEmpty());
    }

private:
    QTemporaryDir m_folder;
    const ScopedEnv m_screenSwitch{"USE_SCREEN_CAPTURE_MODULE", "true"};
    PageServer m_server;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppFilteringManager> m_appFilter;
    std::unique_ptr<DomainFilteringManager> m_domainFilter;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<PermissionManager> m_permissionManager;
    ManualTimers m_timers;
    std::unique_ptr<ScreenActivityTracker> m_tracker;
    QList<QProcess *> m_chromiums;
};

QTEST_MAIN(ScreenActivityChromiumTests)
#include "ScreenActivityChromiumTests.moc"
