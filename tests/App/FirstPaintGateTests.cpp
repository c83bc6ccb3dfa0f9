#include "App/FirstPaintGate.h"
#include "App/FirstPaintSignal.h"
#include "ManualTimers.h"

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <QTest>

// Start-up work held for the main window's first paint: nothing runs before
// it, everything after it on turns of its own and in order, and after
// whoever listened to the paint before the gate (the start-up probe); a
// window that is never painted lets the work go after a while.
class FirstPaintGateTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workWaitsForTheFirstPaint()
    {
        ManualTimers timers;
        QMainWindow window;
        window.resize(300, 200);
        FirstPaintSignal painted(&window);
        QStringList ran;
        connect(&painted, &FirstPaintSignal::painted, this, [&] { ran << QStringLiteral("probe"); });
        FirstPaintGate gate(painted, nullptr, timers.factory());
        gate.whenPainted([&] { ran << QStringLiteral("bridge"); });
        gate.whenPainted([&] { ran << QStringLiteral("update check"); });
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("probe"), QStringLiteral("bridge"), QStringLiteral("update check")}));
        QVERIFY(painted.hasFired());
        QVERIFY(gate.isOpen());

        // Work given later runs on a later turn, never inside the call.
        gate.whenPainted([&] { ran << QStringLiteral("late"); });
        QCOMPARE(ran.size(), 3);
        QTRY_COMPARE(ran.size(), 4);
        QCOMPARE(timers.activeCount(), 0);
    }

    void unpaintedWindowLetsTheWorkGoLater()
    {
        ManualTimers timers;
        QMainWindow window; // never shown
        FirstPaintSignal painted(&window);
        FirstPaintGate gate(painted, nullptr, timers.factory());
        bool ran = false;
        gate.whenPainted([&] { ran = true; });
        timers.advance(FirstPaintGate::latest - std::chrono::milliseconds(1));
        QVERIFY(!ran);
        timers.advance(std::chrono::milliseconds(1));
        QVERIFY(!ran); // on a turn of its own
        QTRY_VERIFY(ran);
    }

    // A screen made after start-up waits on a paint signal of its own, which
    // sees the paint before the program's (its filter came later): its work
    // still comes after whoever listens to the program's signal.
    void workComesAfterListenersOfAnEarlierSignal()
    {
        ManualTimers timers;
        QMainWindow window;
        window.resize(300, 200);
        FirstPaintSignal programs(&window);
        QStringList ran;
        connect(&programs, &FirstPaintSignal::painted, this, [&] { ran << QStringLiteral("probe"); });
        FirstPaintSignal screens(&window);
        FirstPaintGate gate(screens, nullptr, timers.factory());
        gate.whenPainted([&] { ran << QStringLiteral("profile"); });

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("probe"), QStringLiteral("profile")}));
    }
};

QTEST_MAIN(FirstPaintGateTests)
#include "FirstPaintGateTests.moc"
