#include "Platform/Accessibility/AccessibilityServiceFactory.h"
#include "Platform/Accessibility/AtspiAccessibilityService.h"
#include "Platform/Accessibility/ReadingBudget.h"

#include "HostileAccessibleAppProcess.h"
#include "WaitForTask.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What a reader that follows every child to its end met: elements and levels.
// It walks without recursion and bounds nothing itself, so whatever bounds
// it is the reading's.
struct Walked
{
    qsizetype nodes = 0;
    int depth = 0;
};

Walked walkEverything(const AccessibleNode &window)
{
    Walked walked;
    struct Level
    {
        std::vector<std::shared_ptr<const AccessibleNode>> children;
        size_t next = 0;
    };
    std::vector<Level> path;
    path.push_back({window.children()});
    walked.nodes = 1;
    while (!path.empty()) {
        Level &level = path.back();
        if (level.next >= level.children.size()) {
            path.pop_back();
            continue;
        }
        const std::shared_ptr<const AccessibleNode> child = level.children[level.next++];
        ++walked.nodes;
        child->value();
        child->title();
        walked.depth = std::max(walked.depth, int(path.size()));
        path.push_back({child->children()});
    }
    return walked;
}

} // namespace

// The reader over AT-SPI against an app whose tree is too wide, too deep or
// too slow to follow to its end: the program lives on, and each reading
// stays within its budget of elements, levels and time.
class AtspiHostileTreeTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aHostileTreeIsReadWithinTheBudget_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // How far the reading got at least: it met the hostile part. Few
        // enough that the time budget on a busy machine still gets there.
        QTest::addColumn<int>("leastNodes");
        QTest::addColumn<int>("leastDepth");

        // Two billion children claimed: listing them took all memory.
        QTest::newRow("wide") << QStringList{u"--wide"_s} << 50 << 2;
        // Deeper than the reading thread's stack went.
        QTest::newRow("deep") << QStringList{u"--deep"_s, u"100000"_s} << 100 << 100;
        // A tenth of a second for each child: only the time budget ends it.
        QTest::newRow("wide and slow") << QStringList{u"--wide"_s, u"--slow"_s, u"100"_s} << 5 << 2;
    }

    void aHostileTreeIsReadWithinTheBudget()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, leastNodes);
        QFETCH(int, leastDepth);
        HostileAccessibleAppProcess app;
        QVERIFY(app.start(arguments));
        const std::unique_ptr<AccessibilityService> service(AccessibilityServiceFactory::create(nullptr));
        const ReadingBudget::Limits limits;

        std::atomic<qsizetype> nodes = 0;
        std::atomic<int> depth = 0;
        std::atomic<qint64> readingMs = 0;
        const AccessibilityService::WindowReader reader = [&](const AccessibleNode &window) {
            QElapsedTimer clock;
            clock.start();
            const Walked walked = walkEverything(window);
            readingMs = clock.elapsed();
            nodes = walked.nodes;
            depth = walked.depth;
            return std::optional<QString>(u"walked"_s);
        };
        // Qt registers the app on the bus shortly after its window shows.
        AccessibilityReading reading;
        const QDeadlineTimer registered(20'000);
        do {
            reading = waitForTask(service->readFocusedWindow(app.pid(), reader), 60'000);
        } while (!reading.foundWindow && !registered.hasExpired() && (QTest::qWait(100), true));

        QVERIFY(reading.foundWindow);
        QCOMPARE(reading.text, std::optional<QString>(u"walked"_s));
        const QString walked = u"%1 elements, %2 levels, %3 ms"_s.arg(nodes).arg(depth).arg(readingMs);
        QVERIFY2(nodes >= leastNodes && depth >= leastDepth, qPrintable(walked));
        QVERIFY2(nodes <= limits.nodes + 1, qPrintable(walked));
        QVERIFY2(depth <= limits.depth, qPrintable(walked));
        // The call under way when the time runs out may take its own limit
        // (half a second) and more on a busy machine.
        const qint64 allowedMs = limits.time.count() + 10'000;
        QVERIFY2(readingMs <= allowedMs, qPrintable(walked));
        QVERIFY(app.isRunning());
        QVERIFY2(service->isAvailable(), qPrintable(service->unavailableReason()));
    }
};

QTEST_MAIN(AtspiHostileTreeTests)
#include "AtspiHostileTreeTests.moc"
