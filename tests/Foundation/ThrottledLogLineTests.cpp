/*
 * Checks ThrottledLogLine, which writes its message at once, then only counts repeats until its
 * interval ends, and then writes one summary line with the count. ManualTimers supplies the line's
 * timers and fires them only when advance() moves its clock, so intervals pass without real
 * waiting. LogCapture collects what the logger writes, and warnings() keeps only the Warning lines
 * of the Browser category.
 */
#include "Foundation/Logging/ThrottledLogLine.h"

#include "LogCapture.h"
#include "ManualTimers.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class ThrottledLogLineTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesOneLineWithACountPerInterval();
    void startsAfreshAfterAQuietInterval();
    void namesTheIntervalInItsUnit_data();
    void namesTheIntervalInItsUnit();
};

namespace {

QStringList warnings(const LogCapture &log)
{
    return log.messages(Logger::Level::Warning, Logger::Category::Browser);
}

} // namespace

void ThrottledLogLineTests::writesOneLineWithACountPerInterval()
{
    const LogCapture log;
    ManualTimers timers;
    ThrottledLogLine line(Logger::Level::Warning, Logger::Category::Browser, u"Too many open connections"_s, 10s,
                          timers.factory());

    for (int i = 0; i < 1000; ++i)
        line.write();
    QCOMPARE(warnings(log), QStringList{u"Too many open connections"_s});
    // The first write is logged; the other 999 only raise the count.
    QCOMPARE(line.pendingRepeats(), 999);

    timers.advance(9999ms);
    QCOMPARE(warnings(log).size(), 1);
    // The summary appears exactly when the 10 s timer fires, and not 1 ms before.
    timers.advance(1ms);
    QCOMPARE(warnings(log), (QStringList{u"Too many open connections"_s,
                                         u"Too many open connections (999 times in the last 10 s)"_s}));

    // A flood that goes on gives one line per interval.
    line.write();
    // Each interval with at least one repeat writes a line and starts another interval; a count of
    // 1 is written as "once".
    timers.advance(10s);
    line.write();
    line.write();
    timers.advance(10s);
    QCOMPARE(warnings(log).mid(2), (QStringList{u"Too many open connections (once in the last 10 s)"_s,
                                                u"Too many open connections (2 times in the last 10 s)"_s}));
    // The line names where the occurrences come from, not this class.
    QVERIFY2(log.lines().constLast().contains(u"ThrottledLogLineTests.cpp"_s), qPrintable(log.lines().constLast()));
}

void ThrottledLogLineTests::startsAfreshAfterAQuietInterval()
{
    const LogCapture log;
    ManualTimers timers;
    ThrottledLogLine line(Logger::Level::Warning, Logger::Category::Browser, u"Refused"_s, 10s, timers.factory());

    line.write();
    timers.advance(10s);
    // Nothing was repeated: no count line, and the next one is written at once.
    QCOMPARE(warnings(log), QStringList{u"Refused"_s});
    // No timer is left running, which shows the quiet interval ended the throttling.
    QCOMPARE(timers.activeCount(), 0);
    line.write();
    QCOMPARE(warnings(log), (QStringList{u"Refused"_s, u"Refused"_s}));

    // Below the logger's level nothing is written, and nothing is owed later.
    Logger::shared().setMinLogLevel(Logger::Level::Error);
    // Written while below the minimum level: no count builds up, so two more intervals leave no
    // summary line either.
    line.write();
    timers.advance(10s);
    timers.advance(10s);
    Logger::shared().setMinLogLevel(Logger::Level::Debug);
    QCOMPARE(warnings(log).size(), 2);
}

void ThrottledLogLineTests::namesTheIntervalInItsUnit_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QString>("line");

    // 60 000 ms is named in seconds and 250 ms in milliseconds; three writes give the first line
    // plus 2 repeats.
    QTest::newRow("seconds") << 60'000 << u"X (2 times in the last 60 s)"_s;
    QTest::newRow("milliseconds") << 250 << u"X (2 times in the last 250 ms)"_s;
}

void ThrottledLogLineTests::namesTheIntervalInItsUnit()
{
    QFETCH(int, intervalMs);
    const LogCapture log;
    ManualTimers timers;
    ThrottledLogLine line(Logger::Level::Warning, Logger::Category::Browser, u"X"_s,
                          std::chrono::milliseconds(intervalMs), timers.factory());

    for (int i = 0; i < 3; ++i)
        line.write();
    timers.advance(std::chrono::milliseconds(intervalMs));

    QTEST(warnings(log).constLast(), "line");
}

QTEST_GUILESS_MAIN(ThrottledLogLineTests)
#include "ThrottledLogLineTests.moc"
