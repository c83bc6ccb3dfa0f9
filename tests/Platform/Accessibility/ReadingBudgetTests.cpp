/*
 * Checks ReadingBudget against a clock the test moves by hand and a stop flag it sets: how many
 * elements it grants from whatever count an app claims, how many characters one text and the whole
 * reading may take, and that either time running out or a stop request ends the reading. Each test
 * builds a fresh budget from smallLimits(), so every count starts at zero and the clock starts at
 * its epoch.
 */
#include "Platform/Accessibility/ReadingBudget.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <limits>

using namespace std::chrono_literals;

namespace {

// A clock the test moves by hand.
struct HandClock
{
    // The budget sees whatever this holds each time it calls the reader, so adding to it after the
    // budget is made is the elapsed time the time cases count.
    std::chrono::steady_clock::time_point now{};
    ReadingBudget::Clock reader()
    {
        // Captures this, so the HandClock must outlive the budget that calls it; each test
        // declares the clock first.
        return [this] { return now; };
    }
};

// Small enough that each limit is reached in a few calls.
ReadingBudget::Limits smallLimits()
{
    ReadingBudget::Limits limits;
    limits.nodes = 100;
    limits.characters = 1000;
    limits.charactersPerText = 300;
    limits.time = 2000ms;
    return limits;
}

} // namespace

class ReadingBudgetTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An app's counts are its word: whatever it claims, no more elements are
    // made than the reading has left, and none once it is spent.
    void elementsAreGrantedUpToWhatIsLeft()
    {
        HandClock clock;
        const std::atomic_bool stopping = false;
        ReadingBudget budget(smallLimits(), stopping, clock.reader());

        // A negative claim grants nothing and gives nothing back.
        QCOMPARE(budget.takeNodes(-5), qsizetype(0));
        QCOMPARE(budget.takeNodes(30), qsizetype(30));
        // With 30 of the 100 taken, a claim of INT_MAX gets only the 70 left.
        QCOMPARE(budget.takeNodes(std::numeric_limits<int>::max()), qsizetype(70));
        QCOMPARE(budget.takeNodes(1), qsizetype(0));
        // Those made may still be read.
        QVERIFY(!budget.isOver());
        // No characters are spent yet, so the 300 cap for a single text is what binds, not the
        // 1000 left for the reading.
        QCOMPARE(budget.charactersAllowed(), qsizetype(300));
    }

    void charactersAreBoundedPerTextAndPerReading()
    {
        HandClock clock;
        const std::atomic_bool stopping = false;
        ReadingBudget budget(smallLimits(), stopping, clock.reader());

        QCOMPARE(budget.charactersAllowed(), qsizetype(300));
        budget.spendCharacters(300);
        budget.spendCharacters(300);
        // After 600 spent, 400 are left, still above the per-text cap of 300; the negative spend
        // changes nothing.
        budget.spendCharacters(-10);
        QCOMPARE(budget.charactersAllowed(), qsizetype(300));
        budget.spendCharacters(300);
        // 900 spent leaves 100, now below the per-text cap, so that is all one text may take.
        QCOMPARE(budget.charactersAllowed(), qsizetype(100));
        // Spending past the total clamps the allowance at zero.
        budget.spendCharacters(5000);
        QCOMPARE(budget.charactersAllowed(), qsizetype(0));
    }

    void theReadingEndsWhenItsTimeIsUpOrItIsToldToStop_data()
    {
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("over");

        // With a 2000 ms limit, 1999 ms is still in time and exactly 2000 ms is over, so the limit
        // is reached at equality.
        QTest::newRow("in time") << 1999 << false << false;
        QTest::newRow("time up") << 2000 << false << true;
        QTest::newRow("told to stop") << 0 << true << true;
    }

    void theReadingEndsWhenItsTimeIsUpOrItIsToldToStop()
    {
        QFETCH(int, elapsedMs);
        QFETCH(bool, stop);
        QFETCH(bool, over);
        HandClock clock;
        std::atomic_bool stopping = false;
        ReadingBudget budget(smallLimits(), stopping, clock.reader());

        clock.now += std::chrono::milliseconds(elapsedMs);
        stopping = stop;

        QCOMPARE(budget.isOver(), over);
        // Once over, no element and no character is granted any more.
        QCOMPARE(budget.takeNodes(1), qsizetype(over ? 0 : 1));
        QCOMPARE(budget.charactersAllowed() == 0, over);
    }
};

QTEST_GUILESS_MAIN(ReadingBudgetTests)
#include "ReadingBudgetTests.moc"
