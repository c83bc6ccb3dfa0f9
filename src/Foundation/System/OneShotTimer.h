#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A timer that runs one action once, on the thread that owns it. Classes
// that wait seconds take a factory of these, so their waits can be driven
// by a test's clock instead of the wall clock.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;

    // Runs `action` once after `delay`, in place of anything scheduled before.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // Drops what is scheduled; nothing runs.
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

using OneShotTimerFactory = std::function<std::unique_ptr<OneShotTimer>()>;
