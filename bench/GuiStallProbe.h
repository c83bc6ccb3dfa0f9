#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

// A 10 ms repeating timer on the GUI thread whose worst lateness is the
// longest stall: the longest time the thread gave no turn to its timers
// while the probe lived.
class GuiStallProbe
{
public:
    static constexpr int tickMs = 10;

    GuiStallProbe()
    {
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(tickMs);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            m_worstMs = std::max(m_worstMs, m_sinceTick.nsecsElapsed() / 1e6 - tickMs);
            m_sinceTick.start();
        });
        m_sinceTick.start();
        m_tick.start();
    }

    double worstMs() const { return m_worstMs; }

    // Runs the event loop until `done` holds and returns the worst lateness
    // in milliseconds, or -1 when `done` did not hold within `timeoutMs`.
    static double run(const std::function<bool()> &done, int timeoutMs = 120'000)
    {
        GuiStallProbe probe;
        QEventLoop loop;
        QTimer check;
        check.setInterval(tickMs);
        QElapsedTimer total;
        bool finished = false;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) {
                finished = true;
                loop.quit();
            } else if (total.elapsed() > timeoutMs) {
                loop.quit();
            }
        });
        total.start();
        check.start();
        loop.exec();
        return finished ? probe.worstMs() : -1;
    }

private:
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    double m_worstMs = 0;
};
