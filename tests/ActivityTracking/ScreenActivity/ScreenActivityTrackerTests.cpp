#include "ActivityTracking/ScreenActivity/ScreenActivityTracker.h"

#include "ActivityTracking/Permissions/PermissionCenter.h"
#include "ActivityTracking/Permissions/PermissionManager.h"
#include "ActivityTracking/Privacy/AppFilteringManager.h"
#include "ActivityTracking/Privacy/DomainFilteringManager.h"

#include "../Fakes/FakeAccessibilityService.h"
#include "../Fakes/FakeTextRecognizer.h"
#include "../Fakes/FakeWindowCapture.h"
#include "../Fakes/FakeWindowList.h"
#include "LogCapture.h"
#include "ManualTimers.h"
#include "MemoryAccessibleNode.h"
#include "ScopedEnv.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using Level = Logger::Level;
using Category = Logger::Category;

namespace {

WindowInfo windowOf(const QString &appName, const QString &title, const QString &bundleId, qint64 pid, quint32 id)
{
    WindowInfo window;
    window.windowId = id;
    window.title = title;
    window.pid = pid;
    window.bundleId = bundleId;
    window.appName = appName;
    window.isVisible = true;
    return window;
}

// A window whose accessibility tree holds one label.
MemoryAccessibleNode::Ptr windowWithText(const QString &text)
{
    return MemoryAccessibleNode::make(AccessibleRole::Window)
        ->withChild(MemoryAccessibleNode::make(AccessibleRole::StaticText)->withValue(text));
}

// A browser window whose address bar shows `address`.
MemoryAccessibleNode::Ptr browserAt(const QString &address)
{
    return MemoryAccessibleNode::make(AccessibleRole::Window)
        ->withChild(MemoryAccessibleNode::make(AccessibleRole::TextField)->withValue(address));
}

// A picture that the fake recogniser reads `lines` from.
QImage pictureWithLines(const QString &lines)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.setText(FakeTextRecognizer::textKey, lines);
    return picture;
}

void settle()
{
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
}

} // namespace

// The tracker against fakes of the desktop: a window list, accessibility
// trees, window pictures and a recogniser, on the test's own clock.
class ScreenActivityTrackerTests : public QObject
{
    Q_OBJECT

private:
    void makeTracker()
    {
        m_tracker = std::make_unique<ScreenActivityTracker>(
            ScreenActivityTracker::Dependencies{m_windows, m_accessibility, m_capture, m_recognizer,
                                                m_permissionCenter.get(), m_permissionManager.get(), m_appFilter.get(),
                                                m_domainFilter.get(), m_timers->factory(),
                                                [this] { return m_timers->now(); }});
        m_published = std::make_unique<QSignalSpy>(m_tracker.get(), &ScreenActivityTracker::lastActivityChanged);
    }

    // Tracking started, its first reading published.
    void startTracking()
    {
        makeTracker();
        m_permissionManager->updatePermissions(true, false);
        QTRY_VERIFY(m_tracker->isTracking());
        QTRY_COMPARE(m_published->count(), 1);
    }

    void tick() { m_timers->advance(std::chrono::milliseconds(std::llround(m_tracker->captureInterval() * 1000))); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_folder.path());
        QCoreApplication::setOrganizationName(QStringLiteral("KestrinTests"));
        QCoreApplication::setApplicationName(QStringLiteral("ScreenActivityTrackerTests"));
    }

    void init()
    {
        m_env = std::make_unique<ScopedEnv>("USE_SCREEN_CAPTURE_MODULE", "true");
        m_env->unset("SS_INTERVAL");
        m_settings = std::make_unique<QSettings>(m_folder.filePath(QStringLiteral("filters.ini")), QSettings::IniFormat);
        m_settings->clear();
        m_appFilter = std::make_unique<AppFilteringManager>(m_settings.get());
        m_domainFilter = std::make_unique<DomainFilteringManager>(m_settings.get());
        m_windows = std::make_shared<FakeWindowList>();
        m_accessibility = std::make_shared<FakeAccessibilityService>();
        m_capture = std::make_shared<FakeWindowCapture>();
        m_recognizer = std::make_shared<FakeTextRecognizer>();
        m_permissionCenter = std::make_unique<PermissionCenter>(
            PermissionCenter::Facilities{m_capture, m_accessibility, []() -> QCoro::Task<bool> { co_return true; }});
        m_permissionManager = std::make_unique<PermissionManager>();
        m_timers = std::make_unique<ManualTimers>();
        m_windows->active = windowOf(QStringLiteral("Terminal"), QStringLiteral("~/src"), QStringLiteral("terminal"), 100, 1);
        m_accessibility->focusedWindows.insert(100, windowWithText(QStringLiteral("ls -l")));
    }

    void cleanup()
    {
        m_published.reset();
        m_tracker.reset();
        m_timers.reset();
        m_permissionManager.reset();
        m_permissionCenter.reset();
        m_appFilter.reset();
        m_domainFilter.reset();
        m_settings.reset();
        m_env.reset();
    }

    void captureIntervalFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::newRow("unset") << QString() << 5.0;
        QTest::newRow("2.5") << QStringLiteral("2.5") << 2.5;
        QTest::newRow("12") << QStringLiteral("12") << 12.0;
        QTest::newRow("not a number") << QStringLiteral("fast") << 5.0;
        QTest::newRow("zero") << QStringLiteral("0") << 5.0;
        QTest::newRow("negative") << QStringLiteral("-3") << 5.0;
        QTest::newRow("nan") << QStringLiteral("nan") << 5.0;
        QTest::newRow("infinite") << QStringLiteral("inf") << 5.0;
        QTest::newRow("under a second") << QStringLiteral("0.2") << 1.0;
        QTest::newRow("one second") << QStringLiteral("1") << 1.0;
        QTest::newRow("the smallest number") << QStringLiteral("4.9e-324") << 1.0;
        QTest::newRow("an hour") << QStringLiteral("3600") << 3600.0;
        QTest::newRow("over an hour") << QStringLiteral("3601") << 3600.0;
        QTest::newRow("the largest number") << QStringLiteral("1e308") << 3600.0;
        QTest::newRow("negative infinity") << QStringLiteral("-inf") << 5.0;
    }
    void captureIntervalFromText()
    {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QCOMPARE(ScreenActivityTracker::captureIntervalFrom(text), seconds);
    }

    // SS_INTERVAL sets the timer's period, and the start says which.
    void theIntervalComesFromTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("periodMs");
        QTest::addColumn<QString>("shown");
        QTest::newRow("default") << QByteArray() << 5000 << QStringLiteral("5.0");
        QTest::newRow("2.5") << QByteArray("2.5") << 2500 << QStringLiteral("2.5");
        QTest::newRow("negative") << QByteArray("-1") << 5000 << QStringLiteral("5.0");
        // Milliseconds of 1e308 seconds overflow: the timer would never fire.
        QTest::newRow("1e308") << QByteArray("1e308") << 3'600'000 << QStringLiteral("3600.0");
        QTest::newRow("a millisecond") << QByteArray("0.001") << 1000 << QStringLiteral("1.0");
    }
    void theIntervalComesFromTheEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, periodMs);
        QFETCH(QString, shown);
        if (!value.isNull())
            m_env->set("SS_INTERVAL", value);
        LogCapture log;
        startTracking();
        QCOMPARE(log.count(Level::Info, Category::Screenshot,
                           QStringLiteral("Screen activity tracking started with %1 second interval").arg(shown)),
                 1);
        // A changed title shows once the timer has fired.
        m_windows->active->title = QStringLiteral("~/docs");
        m_timers->advance(std::chrono::milliseconds(periodMs - 1));
        settle();
        QCOMPARE(m_published->count(), 1);
        m_timers->advance(1ms);
        QTRY_COMPARE(m_published->count(), 2);
    }

    // The first reading reads the window's text whatever the app.
    void theFirstReadingHasTextForAnyApp()
    {
        m_windows->active = windowOf(QStringLiteral("Drawing"), QStringLiteral("Untitled"), QStringLiteral("drawing"), 7, 3);
        m_accessibility->focusedWindows.insert(7, windowWithText(QStringLiteral("Layer 1")));
        startTracking();
        const ActivityData reading = *m_tracker->lastActivity();
        QCOMPARE(reading.appName, QStringLiteral("Drawing"));
        QCOMPARE(reading.windowTitle, std::optional<QString>(QStringLiteral("Untitled")));
        QCOMPARE(reading.bundleId, std::optional<QString>(QStringLiteral("drawing")));
        QCOMPARE(reading.ocrText, std::optional<QString>(QStringLiteral("Layer 1")));
        QVERIFY(reading.isInterestingEvent);
        QVERIFY(reading.capturedAt.isValid());
    }

    // Without accessibility text the frontmost window's own picture is
    // recognised, and no other window is captured.
    void withoutAccessibilityTheWindowIsRecognised()
    {
        m_accessibility->focusedWindows.clear();
        m_capture->pictures.insert(1, pictureWithLines(QStringLiteral("first\nsecond")));
        m_capture->pictures.insert(9, pictureWithLines(QStringLiteral("password manager")));
        startTracking();
        QCOMPARE(m_tracker->lastActivity()->ocrText, std::optional<QString>(QStringLiteral("first\nsecond")));
        QCOMPARE(m_capture->captured, QList<quint32>{1});
        QCOMPARE(m_recognizer->askedMaxLines, 50);
    }

    void aTimerFiringOnTheSameWindowPublishesNothing()
    {
        startTracking();
        LogCapture log;
        tick();
        settle();
        QCOMPARE(m_published->count(), 1);
        QCOMPARE(log.count(Level::Debug, Category::Screenshot, QStringLiteral("No changes detected, skipping capture")), 1);
    }

    // While a reading is slow (a busy app answers late), timer passes do
    // not queue behind it; the next one after it ends reads again.
    void timerPassesDoNotPileUpBehindASlowReading()
    {
        m_accessibility->focusedWindows.clear();
        m_capture->pictures.insert(1, pictureWithLines(QStringLiteral("slow text")));
        m_recognizer->holding = true;
        makeTracker();
        m_permissionManager->updatePermissions(true, false);
        QTRY_COMPARE(m_recognizer->held.size(), 1);

        LogCapture log;
        for (int firing = 0; firing < 3; ++firing) {
            tick();
            settle();
        }
        QCOMPARE(log.count(Level::Debug, Category::Screenshot, QStringLiteral("A reading is still under way, skipping this one")), 3);
        QCOMPARE(m_capture->captured.size(), 1);

        m_recognizer->release(0);
        QTRY_COMPARE(m_published->count(), 1);
        m_windows->active->title = QStringLiteral("~/src/kestrin");
        tick();
        QTRY_COMPARE(m_capture->captured.size(), 2);
        // No reading is left held when the test ends.
        QTRY_COMPARE(m_recognizer->held.size(), 2);
        m_recognizer->release(1);
        QTRY_COMPARE(m_published->count(), 2);
    }

    // A changed title gives a timer reading; only the eight text apps get
    // text, and browsers known by their ids.
    void aChangedTitleIsRead_data()
    {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("desktopId");
        QTest::addColumn<bool>("withText");
        QTest::newRow("Terminal") << QStringLiteral("Terminal") << QStringLiteral("terminal") << true;
        QTest::newRow("Code") << QStringLiteral("Code") << QStringLiteral("terminal") << true;
        QTest::newRow("Drawing") << QStringLiteral("Drawing") << QStringLiteral("terminal") << false;
        QTest::newRow("Google Chrome is not Chrome") << QStringLiteral("Google Chrome") << QStringLiteral("terminal")
                                                     << false;
        QTest::newRow("Debian's Chromium by its id") << QStringLiteral("Chromium Web Browser")
                                                     << QStringLiteral("chromium") << true;
    }
    void aChangedTitleIsRead()
    {
        QFETCH(QString, appName);
        QFETCH(QString, desktopId);
        QFETCH(bool, withText);
        m_windows->active->appName = appName;
        m_windows->active->bundleId = desktopId;
        startTracking();
        QVERIFY(m_tracker->lastActivity()->ocrText);
        m_windows->active->title = QStringLiteral("another title");
        tick();
        QTRY_COMPARE(m_published->count(), 2);
        const ActivityData reading = *m_tracker->lastActivity();
        QCOMPARE(reading.windowTitle, std::optional<QString>(QStringLiteral("another title")));
        QVERIFY(!reading.isInterestingEvent);
        QCOMPARE(bool(reading.ocrText), withText);
        // A reading without text by design is not one to read again.
        tick();
        settle();
        QCOMPARE(m_published->count(), 2);
    }

    // A window read before it painted (or filled in its tree) gives no
    // text; the next timer passes read it again, unchanged as it is, until
    // it shows some, and then leave it be.
    void aWindowWithoutTextYetIsReadAgain()
    {
        m_accessibility->focusedWindows.clear();
        m_windows->active = windowOf(QStringLiteral("Drawing"), QStringLiteral("Untitled"), QStringLiteral("drawing"), 7, 3);
        startTracking();
        QCOMPARE(m_tracker->lastActivity()->ocrText, std::nullopt);

        tick();
        QTRY_COMPARE(m_published->count(), 2);
        QCOMPARE(m_tracker->lastActivity()->ocrText, std::nullopt);
        m_capture->pictures.insert(3, pictureWithLines(QStringLiteral("painted at last")));
        tick();
        QTRY_COMPARE(m_published->count(), 3);
        const ActivityData reading = *m_tracker->lastActivity();
        QCOMPARE(reading.ocrText, std::optional<QString>(QStringLiteral("painted at last")));
        QCOMPARE(reading.windowTitle, std::optional<QString>(QStringLiteral("Untitled")));
        QVERIFY(!reading.isInterestingEvent);

        LogCapture log;
        tick();
        settle();
        QCOMPARE(m_published->count(), 3);
        QCOMPARE(log.count(Level::Debug, Category::Screenshot, QStringLiteral("No changes detected, skipping capture")), 1);
    }

    // A window that never shows text is not read at every pass for ever;
    // another window, or an app switch, starts afresh.
    void aWindowWithoutTextIsReadAgainOnlyAFewTimes()
    {
        m_accessibility->focusedWindows.clear();
        m_windows->active = windowOf(QStringLiteral("Drawing"), QStringLiteral("Untitled"), QStringLiteral("drawing"), 7, 3);
        startTracking();
        for (int reread = 1; reread <= ScreenActivityTracker::maxTextRereads; ++reread) {
            tick();
            QTRY_COMPARE(m_published->count(), 1 + reread);
        }
        QCOMPARE(m_capture->captured.size(), 1 + ScreenActivityTracker::maxTextRereads);
        LogCapture log;
        tick();
        QCOMPARE(log.count(Level::Debug, Category::Screenshot, QStringLiteral("No changes detected, skipping capture")), 1);
        settle();
        QCOMPARE(m_published->count(), 1 + ScreenActivityTracker::maxTextRereads);

        m_windows->activate(*m_windows->active);
        QTRY_COMPARE(m_published->count(), 2 + ScreenActivityTracker::maxTextRereads);
        tick();
        QTRY_COMPARE(m_published->count(), 3 + ScreenActivityTracker::maxTextRereads);
        QCOMPARE(m_capture->captured.size(), 3 + ScreenActivityTracker::maxTextRereads);
    }

    // A blocked app leaves only its log line; switching back reads again.
    void aBlockedAppGivesOnlyItsLogLine()
    {
        startTracking();
        const ActivityData before = *m_tracker->lastActivity();
        LogCapture log;
        const int readsBefore = m_accessibility->reads;
        m_windows->activate(windowOf(QStringLiteral("KeePassXC"), QStringLiteral("Passwords.kdbx"),
                                     QStringLiteral("org.keepassxc.KeePassXC"), 200, 2));
        tick();
        settle();
        QCOMPARE(m_published->count(), 1);
        QCOMPARE(m_tracker->lastActivity()->windowTitle, before.windowTitle);
        QCOMPARE(m_accessibility->reads, readsBefore);
        QVERIFY(m_capture->captured.isEmpty());
        // Once while it stays in front, and its name only at debug.
        tick();
        settle();
        QCOMPARE(log.messages(Level::Info, Category::Screenshot),
                 QStringList({QStringLiteral("Active app changed, capturing activity"),
                              QStringLiteral("App is blocked for privacy, skipping screenshot")}));
        QVERIFY(log.linesContaining(QStringLiteral("KeePassXC"), Level::Info).isEmpty());
        QCOMPARE(log.count(Level::Debug, Category::Screenshot,
                           QStringLiteral("App KeePassXC is blocked for privacy, skipping screenshot")),
                 3);

        m_windows->activate(windowOf(QStringLiteral("Terminal"), QStringLiteral("~/src"), QStringLiteral("terminal"), 100, 1));
        QTRY_COMPARE(m_published->count(), 2);
        QVERIFY(m_tracker->lastActivity()->ocrText);
    }

    // A browser on a blocked domain: no reading; the info log says so once
    // and names no host, the debug log names the host only, never the path
    // or query where a token may sit. What each window showed stays known
    // to the screen recorder, never cleared.
    void aBlockedDomainLogsOnlyOnceWithoutTheHost()
    {
        m_domainFilter->setCustomBlockedDomainsText(QStringLiteral("blocked.example"));
        m_domainFilter->updateBlockedDomainsFromText();
        startTracking();
        m_accessibility->focusedWindows.insert(300, browserAt(QStringLiteral("HTTPS://blocked.example/account?token=s3cret")));
        LogCapture log(Level::Debug);
        m_windows->activate(windowOf(QStringLiteral("Chromium"), QStringLiteral("Account"), QStringLiteral("chromium"), 300, 3));
        settle();
        tick();
        settle();
        tick();
        settle();
        QCOMPARE(m_published->count(), 1);
        QCOMPARE(log.count(Level::Info, Category::Screenshot, QStringLiteral("Domain blocked for privacy")), 1);
        QVERIFY(log.linesContaining(QStringLiteral("blocked.example"), Level::Info).isEmpty());
        QCOMPARE(log.count(Level::Debug, Category::Screenshot, QStringLiteral("Domain blocked for privacy: blocked.example")), 3);
        QVERIFY(log.linesContaining(QStringLiteral("s3cret"), Level::Debug).isEmpty());
        QVERIFY(log.linesContaining(QStringLiteral("/account"), Level::Debug).isEmpty());
        const auto readingOf3 = [this] { return m_tracker->browserWindowAddresses().reading(3); };
        QCOMPARE(readingOf3()->address, std::optional<QString>(QStringLiteral("HTTPS://blocked.example/account?token=s3cret")));
        QCOMPARE(readingOf3()->title, QStringLiteral("Account"));

        // An allowed page is read.
        m_accessibility->focusedWindows.insert(300, browserAt(QStringLiteral("https://allowed.example/")));
        m_windows->activate(windowOf(QStringLiteral("Chromium"), QStringLiteral("Allowed"), QStringLiteral("chromium"), 300, 3));
        QTRY_COMPARE(m_published->count(), 2);
        QCOMPARE(m_tracker->lastActivity()->windowTitle, std::optional<QString>(QStringLiteral("Allowed")));
        QCOMPARE(readingOf3()->address, std::optional<QString>(QStringLiteral("https://allowed.example/")));

        // Another app in front: the browser's last reading stays.
        m_windows->activate(windowOf(QStringLiteral("Terminal"), QStringLiteral("~/src"), QStringLiteral("terminal"), 100, 1));
        QTRY_COMPARE(m_published->count(), 3);
        QCOMPARE(readingOf3()->address, std::optional<QString>(QStringLiteral("https://allowed.example/")));
    }

    // A tab switch changes the front browser's title: its page is read at
    // once, not at the next timer pass, and what it shows now is judged
    // against the user's domains whatever its suffix.
    void aTitleChangeOfTheFrontBrowserIsReadAtOnce()
    {
        m_domainFilter->setCustomBlockedDomainsText(QStringLiteral("mybank.ch"));
        m_domainFilter->updateBlockedDomainsFromText();
        startTracking();
        m_accessibility->focusedWindows.insert(300, browserAt(QStringLiteral("https://allowed.example/")));
        m_windows->activate(windowOf(QStringLiteral("Chromium"), QStringLiteral("News"), QStringLiteral("chromium"), 300, 3));
        QTRY_COMPARE(m_published->count(), 2);
        const BrowserWindowAddresses &addresses = m_tracker->browserWindowAddresses();
        QCOMPARE(addresses.reading(3)->title, QStringLiteral("News"));
        // Shown once the browser has had time to draw what was read.
        QVERIFY(addresses.mustMask(*m_windows->active, *m_domainFilter));
        m_timers->advance(BrowserWindowAddresses::settleTime);
        QVERIFY(!addresses.mustMask(*m_windows->active, *m_domainFilter));

        // The address bar shows no scheme and a suffix no list knows. Until
        // it is read, the new title alone makes the window unknown: masked.
        m_accessibility->focusedWindows.insert(300, browserAt(QStringLiteral("mybank.ch/konto")));
        m_windows->active->title = QStringLiteral("Konto");
        QVERIFY(addresses.mustMask(*m_windows->active, *m_domainFilter));
        m_windows->retitle(QStringLiteral("Konto"));
        QTRY_COMPARE(addresses.reading(3)->title, QStringLiteral("Konto"));
        QCOMPARE(addresses.reading(3)->address, std::optional<QString>(QStringLiteral("mybank.ch/konto")));
        QVERIFY(addresses.mustMask(*m_windows->active, *m_domainFilter));
        QCOMPARE(m_published->count(), 2);

        // Back on an allowed page: read at once, and shown again once the
        // browser has had time to draw it instead of the bank's.
        m_accessibility->focusedWindows.insert(300, browserAt(QStringLiteral("https://allowed.example/today")));
        m_windows->retitle(QStringLiteral("Today"));
        QTRY_COMPARE(m_published->count(), 3);
        QCOMPARE(m_tracker->lastActivity()->windowTitle, std::optional<QString>(QStringLiteral("Today")));
        QVERIFY(addresses.mustMask(*m_windows->active, *m_domainFilter));
        m_timers->advance(BrowserWindowAddresses::settleTime - std::chrono::milliseconds(1));
        QVERIFY(addresses.mustMask(*m_windows->active, *m_domainFilter));
        m_timers->advance(std::chrono::milliseconds(1));
        QVERIFY(!addresses.mustMask(*m_windows->active, *m_domainFilter));

        // A browser known only by its WM_CLASS (no desktop entry) is one
        // too: never read, so masked.
        WindowInfo byClassOnly = *m_windows->active;
        byClassOnly.windowId = 9;
        byClassOnly.bundleId = QStringLiteral("unlisted");
        byClassOnly.wmClass = QStringLiteral("Chromium");
        QVERIFY(addresses.mustMask(byClassOnly, *m_domainFilter));
    }

    // A slow recognition for the app the user left does not replace the
    // reading of the app they went to.
    void aStalePassDoesNotOverwrite()
    {
        m_accessibility->focusedWindows.clear();
        m_capture->pictures.insert(1, pictureWithLines(QStringLiteral("terminal text")));
        m_capture->pictures.insert(2, pictureWithLines(QStringLiteral("editor text")));
        m_recognizer->holding = true;
        makeTracker();
        m_permissionManager->updatePermissions(true, false);
        QTRY_COMPARE(m_recognizer->held.size(), 1);

        m_windows->activate(windowOf(QStringLiteral("Editor"), QStringLiteral("notes.txt"), QStringLiteral("editor"), 101, 2));
        settle();
        // The editor's reading waits for the terminal's, which then counts for nothing.
        QCOMPARE(m_recognizer->held.size(), 1);
        m_recognizer->release(0);
        QTRY_COMPARE(m_recognizer->held.size(), 2);
        m_recognizer->release(1);
        QTRY_COMPARE(m_published->count(), 1);
        QCOMPARE(m_tracker->lastActivity()->ocrText, std::optional<QString>(QStringLiteral("editor text")));
        QCOMPARE(m_tracker->lastActivity()->appName, QStringLiteral("Editor"));
        QTest::qWait(50);
        settle();
        QCOMPARE(m_published->count(), 1);
    }

    // Any X client can switch the active window between two of its windows
    // a hundred times a second: one reading runs, one waits, and when the
    // reading ends the one waiting reads whatever is in front then.
    void aFloodOfSwitchesMakesOneReadingAfterTheOneUnderWay()
    {
        m_accessibility->focusedWindows.clear();
        m_capture->pictures.insert(1, pictureWithLines(QStringLiteral("terminal text")));
        m_capture->pictures.insert(2, pictureWithLines(QStringLiteral("flood text")));
        m_capture->pictures.insert(3, pictureWithLines(QStringLiteral("flood text")));
        m_recognizer->holding = true;
        makeTracker();
        m_permissionManager->updatePermissions(true, false);
        QTRY_COMPARE(m_recognizer->held.size(), 1);

        const WindowInfo first = windowOf(QStringLiteral("Flood A"), QStringLiteral("a"), QStringLiteral("flood-a"), 300, 2);
        const WindowInfo second = windowOf(QStringLiteral("Flood B"), QStringLiteral("b"), QStringLiteral("flood-b"), 301, 3);
        for (int flip = 0; flip < 1000; ++flip) {
            m_windows->activate(flip % 2 ? second : first);
            if (flip % 100 == 0)
                settle();
            QCOMPARE(m_tracker->readingsRunning(), 1);
        }
        QVERIFY(m_tracker->readingWaits());
        settle();
        QCOMPARE(m_capture->captured.size(), 1);
        QCOMPARE(m_recognizer->held.size(), 1);

        m_windows->activate(first);
        m_recognizer->release(0);
        QTRY_COMPARE(m_recognizer->held.size(), 2);
        QCOMPARE(m_capture->captured, (QList<quint32>{1, 2}));
        QCOMPARE(m_tracker->readingsRunning(), 1);
        QVERIFY(!m_tracker->readingWaits());
        m_recognizer->release(1);
        QTRY_COMPARE(m_published->count(), 1);
        QCOMPARE(m_tracker->lastActivity()->appName, QStringLiteral("Flood A"));
        QVERIFY(m_tracker->lastActivity()->isInterestingEvent);
        QTRY_COMPARE(m_tracker->readingsRunning(), 0);
        settle();
        QCOMPARE(m_capture->captured.size(), 2);
    }

    // Starts and stops that follow each other before isTracking has
    // caught up leave one timer and one app-switch registration.
    void startAndStopAreIdempotent()
    {
        makeTracker();
        for (bool allowed : {true, false, true, false, true})
            m_permissionManager->updatePermissions(allowed, false);
        QTRY_VERIFY(m_tracker->isTracking());
        settle();
        QCOMPARE(m_timers->activeCount(), 1);
        const int readsBefore = m_accessibility->reads;
        m_windows->activate(windowOf(QStringLiteral("Drawing"), QStringLiteral("Untitled"), QStringLiteral("drawing"), 7, 3));
        settle();
        QCOMPARE(m_accessibility->reads - readsBefore, 1);
    }

    void withdrawnPermissionStopsTracking()
    {
        startTracking();
        LogCapture log;
        m_permissionManager->updatePermissions(false, false);
        QTRY_VERIFY(!m_tracker->isTracking());
        QCOMPARE(m_timers->activeCount(), 0);
        QCOMPARE(log.messages(Level::Info, Category::Screenshot),
                 QStringList({QStringLiteral("Screen recording permission revoked - stopping tracking"),
                              QStringLiteral("Stopping screen activity tracking"),
                              QStringLiteral("Screen activity tracking stopped")}));
        m_windows->activate(windowOf(QStringLiteral("Drawing"), QStringLiteral("Untitled"), QStringLiteral("drawing"), 7, 3));
        tick();
        settle();
        QCOMPARE(m_published->count(), 1);

        // A second withdrawal changes and logs nothing.
        log.clear();
        m_permissionManager->updatePermissions(false, true);
        settle();
        QVERIFY(log.messages(Level::Info, Category::Screenshot).isEmpty());
    }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<ScopedEnv> m_env;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppFilteringManager> m_appFilter;
    std::unique_ptr<DomainFilteringManager> m_domainFilter;
    std::shared_ptr<FakeWindowList> m_windows;
    std::shared_ptr<FakeAccessibilityService> m_accessibility;
    std::shared_ptr<FakeWindowCapture> m_capture;
    std::shared_ptr<FakeTextRecognizer> m_recognizer;
    std::unique_ptr<PermissionCenter> m_permissionCenter;
    std::unique_ptr<PermissionManager> m_permissionManager;
    std::unique_ptr<ManualTimers> m_timers;
    std::unique_ptr<ScreenActivityTracker> m_tracker;
    std::unique_ptr<QSignalSpy> m_published;
};

QTEST_GUILESS_MAIN(ScreenActivityTrackerTests)
#include "ScreenActivityTrackerTests.moc"
