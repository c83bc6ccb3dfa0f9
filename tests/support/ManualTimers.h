#pragma once

#include "Foundation/System/OneShotTimer.h"

#include <chrono>
#include <memory>

// A clock of the test's own for classes that take a `OneShotTimerFactory`:
// time stands still until the test advances it, and each due action runs
// at its own moment, in deadline order.
class ManualTimers
{
public:
    ManualTimers();
    ~ManualTimers();

    OneShotTimerFactory factory();

    // Moves time on by `step`, running what falls due on the way.
    void advance(std::chrono::milliseconds step);
    std::chrono::milliseconds now() const;
    // Timers that are set and not yet due.
    int activeCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
