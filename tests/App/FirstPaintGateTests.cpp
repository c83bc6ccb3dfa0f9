#include "App/FirstPaintGate.h"
#include "ManualTimers.h"

#include <QApplication>
#include <QMainWindow>
#include <QStringList>
#include <QTest>

// Start-up work held for the main window's first paint: nothing runs before
// it, everything after it on turns of its own and in order; a window that
// is never painted lets the work go after a while.
class FirstPaintGateTests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workWaitsForTheFirstPaint()
    {
        ManualTimers timers;
        QMainWindow window;
        window.resize(300, 200);
        FirstPaintGate gate(&window, nullptr, timers.factory());
        QStringList ran;
        gate.whenPainted([&] { ran << QStringLiteral("bridge"); });
        gate.whenPainted([&] { ran << QStringLiteral("update check"); });
        QCoreApplication::processEvents();
        QVERIFY(ran.isEmpty());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(ran, (QStringList{QStringLiteral("bridge"), QStringLiteral("update check")}));
        QVERIFY(gate.isOpen());

        // Work given later runs on a later turn, never inside the call.
        gate.whenPainted([&] { ran << QStringLiteral("late"); });
        QCOMPARE(ran.size(), 2);
        QTRY_COMPARE(ran.size(), 3);
        QCOMPARE(timers.activeCount(), 0);
    }

    void unpaintedWindowLetsTheWorkGoLater()
    {
        ManualTimers timers;
        QMainWindow window; // never shown
        FirstPaintGate gate(&window, nullptr, timers.factory());
        bool ran = false;
        gate.whenPainted([&] { ran = true; });
        timers.advance(FirstPaintGate::latest - std::chrono::milliseconds(1));
        QVERIFY(!ran);
        timers.advance(std::chrono::milliseconds(1));
        QVERIFY(ran);
    }
};

QTEST_MAIN(FirstPaintGateTests)
#include "FirstPaintGateTests.moc"
