#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

// Runs the event loop until `done` holds, with a 10 ms repeating timer on the
// GUI thread whose worst lateness is the longest stall: the longest time the
// thread gave no turn to its timers while the work ran.
class GuiStallProbe
{
public:
    static constexpr int tickMs = 10;

    // The worst lateness in milliseconds, or -1 when `done` did not hold
    // within `timeoutMs`.
    static double run(const std::function<bool()> &done, int timeoutMs = 120'000)
    {
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(tickMs);
        QElapsedTimer total;
        QElapsedTimer sinceTick;
        double worst = 0;
        bool finished = false;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6 - tickMs);
            sinceTick.start();
            if (done()) {
                finished = true;
                loop.quit();
            } else if (total.elapsed() > timeoutMs) {
                loop.quit();
            }
        });
        total.start();
        sinceTick.start();
        tick.start();
        loop.exec();
        return finished ? worst : -1;
    }
};
