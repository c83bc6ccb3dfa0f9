#include "ActivityTracking/ScreenActivity/BrowserURLExtractor.h"
#include "ActivityTracking/ScreenActivity/WindowTextExtractor.h"
#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AccessibilityService.h"
#include "Platform/Accessibility/ReadingBudget.h"

#include "HostileAccessibleAppProcess.h"
#include "WaitForTask.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(WindowTextExtractor::AppFamily)

// The screen activity reader's strategies over AT-SPI, on the focused window
// of an app whose tree is too wide or too deep to follow to its end: each
// reading ends within the reading's time, and the program lives on.
class WindowTextExtractorHostileTreeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyStrategyEndsOnAHostileTree_data()
    {
        using Family = WindowTextExtractor::AppFamily;
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Family>("family");

        const QStringList wide{u"--wide"_s};
        const QStringList deep{u"--deep"_s, u"100000"_s};
        // Each strategy's searches: a web area, a scroll area, a text area
        // and every group, or the window read to five levels.
        for (const auto &[name, family] : {std::pair{"browser", Family::Browser}, {"terminal", Family::Terminal},
                                           {"document", Family::Document}, {"code editor", Family::CodeEditor},
                                           {"other", Family::Other}})
            QTest::addRow("deep, %s", name) << deep << family;
        // The wide group's listing ends every strategy alike, when the
        // reading's time is up: one that searches, one that reads.
        QTest::newRow("wide, code editor") << wide << Family::CodeEditor;
        QTest::newRow("wide, other") << wide << Family::Other;
    }

    void everyStrategyEndsOnAHostileTree()
    {
        QFETCH(QStringList, arguments);
        QFETCH(WindowTextExtractor::AppFamily, family);
        HostileAccessibleAppProcess app;
        QVERIFY(app.start(arguments));
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));

        std::atomic<qint64> readingMs = -1;
        std::atomic_bool addressSearched = false;
        const AccessibilityService::WindowReader reader = [&](const AccessibleNode &window) {
            QElapsedTimer clock;
            clock.start();
            std::optional<QString> text = WindowTextExtractor::extractText(window, family);
            // The browser's address search goes over the same tree.
            BrowserURLExtractor::extractURL(window, INT_MAX);
            addressSearched = true;
            readingMs = clock.elapsed();
            return text;
        };
        // Qt registers the app on the bus shortly after its window shows.
        AccessibilityReading reading;
        const QDeadlineTimer registered(20'000);
        do {
            reading = waitForTask(service->readFocusedWindow(app.pid(), reader), 60'000);
        } while (!reading.foundWindow && !registered.hasExpired() && (QTest::qWait(100), true));

        QVERIFY(reading.foundWindow);
        QVERIFY(addressSearched);
        // The call under way when the time runs out may take its own limit
        // (half a second) and more on a busy machine.
        const qint64 allowedMs = ReadingBudget::Limits().time.count() + 10'000;
        QVERIFY2(readingMs <= allowedMs, qPrintable(QString::number(readingMs)));
        QVERIFY(!reading.text || reading.text->size() <= WindowTextExtractor::maxCollectedLength + 3);
        QVERIFY(app.isRunning());
    }
};

QTEST_MAIN(WindowTextExtractorHostileTreeTests)
#include "WindowTextExtractorHostileTreeTests.moc"
