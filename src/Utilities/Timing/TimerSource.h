#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Where delayed work gets its timers. Screens whose timing matters (a reload
// 0.8 s after the last change, a fallback after 5 s) take one, so tests can
// hand in a clock they move themselves instead of waiting real seconds.
class TimerSource
{
public:
    // One scheduled call. Destroying it calls the work off; a call that has
    // run already is unaffected. It may be destroyed from inside its own work.
    class ScheduledCall
    {
    public:
        virtual ~ScheduledCall() = default;
    };

    virtual ~TimerSource() = default;

    // Runs `work` once, on this thread's event loop, `delay` from now, unless
    // the returned handle is gone by then.
    virtual std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                                    std::function<void()> work) = 0;

    // Real time, through the event loop's timers.
    static TimerSource &system();
};
