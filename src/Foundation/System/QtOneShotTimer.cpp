/*
 * Adapts QTimer to OneShotTimer. start() stores the action and restarts a single-shot precise
 * timer. On timeout the action is handed over and run, and cancel() stops the timer and drops the
 * action.
 */
#include "Foundation/System/QtOneShotTimer.h"

QtOneShotTimer::QtOneShotTimer()
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The action may start this timer again.
        const auto action = std::move(m_action);
        // A moved-from std::function is valid but unspecified, so it is cleared explicitly.
        m_action = nullptr;
        if (action)
            action();
    });
}

void QtOneShotTimer::start(std::chrono::milliseconds delay, std::function<void()> action)
{
    m_action = std::move(action);
    m_timer.start(delay);
}

void QtOneShotTimer::cancel()
{
    m_timer.stop();
    m_action = nullptr;
}

bool QtOneShotTimer::isActive() const
{
    return m_timer.isActive();
}

OneShotTimerFactory QtOneShotTimer::factory()
{
    return [] { return std::make_unique<QtOneShotTimer>(); };
}
