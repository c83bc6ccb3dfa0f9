#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <QTimer>

// The program's own one-shot timer: a single-shot `QTimer` on the event loop
// of the thread that created it.
class QtOneShotTimer final : public OneShotTimer
{
public:
    QtOneShotTimer();

    void start(std::chrono::milliseconds delay, std::function<void()> action) override;
    void cancel() override;
    bool isActive() const override;

    // Makes these; what a class uses when it is handed no factory.
    static OneShotTimerFactory factory();

private:
    QTimer m_timer;
    std::function<void()> m_action;
};
