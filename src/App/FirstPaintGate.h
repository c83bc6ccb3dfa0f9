#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class FirstPaintSignal;

// Holds start-up work that the first screen does not need until the window
// `firstPaint` watches has been painted once, so that the user sees the
// window sooner. The work then runs on later turns of the event loop, in the
// order given. A window that is never painted (shown on another workspace,
// say) lets the work go after `latest` all the same.
class FirstPaintGate : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds latest{2000};

    // Without `timers`, the wall clock's.
    explicit FirstPaintGate(FirstPaintSignal &firstPaint, QObject *parent = nullptr, OneShotTimerFactory timers = {});
    ~FirstPaintGate() override;

    // Runs `action` on a turn of its own after the first paint; on the next
    // turn when the window has been painted already. Starts the `latest`
    // watch at the first call.
    void whenPainted(std::function<void()> action);
    bool isOpen() const { return m_open; }

private:
    void open();
    void runNext();

    std::unique_ptr<OneShotTimer> m_latest;
    QList<std::function<void()>> m_waiting;
    bool m_open = false;
    bool m_timing = false;
};
