#include "DesktopTracker.h"
#include "LogCapture.h"
#include "TestWindowProcess.h"

#include <QTest>

using Level = Logger::Level;
using Category = Logger::Category;

// The tracker on the desktop's real window list, accessibility bus, window
// capture and text recognition, in the test's private desktop, following
// test windows as they come to the front.
class ScreenActivityTrackerDesktopTests : public QObject
{
    Q_OBJECT

private:
    const ActivityData *readingTitled(const QString &title) const
    {
        const std::optional<ActivityData> &reading = m_desktop.tracker().lastActivity();
        return reading && reading->windowTitle == title ? &*reading : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString missing = m_desktop.start();
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTRY_VERIFY(m_desktop.tracker().isTracking());
    }

    // An app that comes to the front is read with its desktop entry's name
    // and id, the window manager's title, and its text.
    void aWindowInFrontIsRead()
    {
        TestWindowProcess notes;
        QVERIFY2(notes.start({QStringLiteral("--title"), QStringLiteral("Meeting notes"), QStringLiteral("--wm-class"),
                              QStringLiteral("testnotes,TestNotesWindow"), QStringLiteral("--text-edit"),
                              QStringLiteral("agenda for today")}),
                 qPrintable(notes.error()));
        QTRY_VERIFY_WITH_TIMEOUT(readingTitled(QStringLiteral("Meeting notes")), 15000);
        const ActivityData reading = *readingTitled(QStringLiteral("Meeting notes"));
        QCOMPARE(reading.appName, QStringLiteral("Test Notes"));
        QCOMPARE(reading.bundleId, std::optional<QString>(QStringLiteral("kestrin-test-notes")));
        QVERIFY(reading.isInterestingEvent);
        QVERIFY2(reading.ocrText && reading.ocrText->contains(QStringLiteral("agenda")),
                 qPrintable(reading.ocrText.value_or(QStringLiteral("(none)"))));
    }

    // A window without accessibility gets its text by recognition. On a
    // busy machine the reading at its activation may come before it painted;
    // a later pass reads it again.
    void aWindowWithoutAccessibilityIsRecognised()
    {
        TestWindowProcess sketch;
        QVERIFY2(sketch.start({QStringLiteral("--title"), QStringLiteral("Quarterly figures"), QStringLiteral("--wm-class"),
                               QStringLiteral("kestrin-test-sketch,Kestrin-test-sketch"), QStringLiteral("--no-accessibility"),
                               QStringLiteral("--painted-line"), QStringLiteral("REVENUE GREW")}),
                 qPrintable(sketch.error()));
        const bool recognised = m_desktop.readUntil(
            [](const ActivityData &reading) {
                return reading.windowTitle == QStringLiteral("Quarterly figures") && reading.ocrText
                    && reading.ocrText->contains(QStringLiteral("REVENUE"));
            },
            60'000);
        const std::optional<ActivityData> &last = m_desktop.tracker().lastActivity();
        QVERIFY2(recognised, qPrintable(last ? last->windowTitle.value_or(QStringLiteral("(no title)")) + u": "_qs
                                                   + last->ocrText.value_or(QStringLiteral("(no text)"))
                                             : QStringLiteral("(no reading)")));
        QCOMPARE(last->appName, QStringLiteral("Test Sketch"));
    }

    // A password manager in front leaves only the blocked line.
    void aPasswordManagerIsNotRead()
    {
        LogCapture log;
        const std::optional<ActivityData> before = m_desktop.tracker().lastActivity();
        TestWindowProcess vault;
        QVERIFY2(vault.start({QStringLiteral("--title"), QStringLiteral("Passwords.kdbx"), QStringLiteral("--wm-class"),
                              QStringLiteral("keepassxc,KeePassXC"), QStringLiteral("--label"), QStringLiteral("secret")}),
                 qPrintable(vault.error()));
        QTRY_VERIFY_WITH_TIMEOUT(log.count(Level::Debug, Category::Screenshot,
                                           QStringLiteral("App KeePassXC is blocked for privacy, skipping screenshot"))
                                     >= 1,
                                 15000);
        QTest::qWait(200);
        QVERIFY(!readingTitled(QStringLiteral("Passwords.kdbx")));
        QVERIFY(log.linesContaining(QStringLiteral("secret")).isEmpty());
        // The info log says an app was blocked, never which.
        QCOMPARE(log.count(Level::Info, Category::Screenshot, QStringLiteral("App is blocked for privacy, skipping screenshot")), 1);
        QVERIFY(log.linesContaining(QStringLiteral("KeePassXC"), Level::Info).isEmpty());
    }

private:
    DesktopTracker m_desktop;
};

QTEST_MAIN(ScreenActivityTrackerDesktopTests)
#include "ScreenActivityTrackerDesktopTests.moc"
