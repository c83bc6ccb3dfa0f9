/*
 * Implements ManualTimers with a shared State that holds the clock and a registry of live timers.
 * Each timer from the factory holds the State, adds itself to the registry on construction and
 * removes itself on destruction. advance() scans for the active timer with the earliest deadline
 * up to the target, with ties going to the one started first. It moves the clock to that deadline,
 * runs the action, and rescans until nothing more is due.
 */
#include "ManualTimers.h"

#include <QList>

#include <algorithm>

struct ManualTimers::State
{
    struct Timer;
    std::chrono::milliseconds now{0};
    quint64 nextOrder = 0;
    QList<Timer *> timers;
};

struct ManualTimers::State::Timer final : OneShotTimer
{
    explicit Timer(std::shared_ptr<State> state)
        : state(std::move(state))
    {
        // Registration is what makes a timer visible to advance() and activeCount(), and the
        // destructor undoes it.
        this->state->timers.append(this);
    }
    ~Timer() override { state->timers.removeOne(this); }

    void start(std::chrono::milliseconds delay, std::function<void()> newAction) override
    {
        action = std::move(newAction);
        deadline = state->now + delay;
        // A restart takes a fresh order number, so it ranks after timers started earlier for the
        // same deadline.
        order = state->nextOrder++;
        active = true;
    }
    void cancel() override
    {
        active = false;
        action = nullptr;
    }
    bool isActive() const override { return active; }

    std::shared_ptr<State> state;
    std::function<void()> action;
    std::chrono::milliseconds deadline{0};
    quint64 order = 0;
    bool active = false;
};

ManualTimers::ManualTimers()
    : m_state(std::make_shared<State>())
{
}

ManualTimers::~ManualTimers() = default;

OneShotTimerFactory ManualTimers::factory()
{
    // Captures State by value, so the factory and its timers keep the clock alive even after
    // ManualTimers is gone.
    return [state = m_state]() -> std::unique_ptr<OneShotTimer> { return std::make_unique<State::Timer>(state); };
}

void ManualTimers::advance(std::chrono::milliseconds step)
{
    const auto target = m_state->now + step;
    for (;;) {
        State::Timer *due = nullptr;
        for (State::Timer *timer : std::as_const(m_state->timers)) {
            if (!timer->active || timer->deadline > target)
                continue;
            if (!due || timer->deadline < due->deadline
                || (timer->deadline == due->deadline && timer->order < due->order))
                due = timer;
        }
        if (!due)
            break;
        m_state->now = due->deadline;
        // Deactivated before the action runs, so the action can start the same timer again.
        // Because the loop rescans after each action, timers started by an action and due within
        // this step also run.
        due->active = false;
        const auto action = std::move(due->action);
        due->action = nullptr;
        if (action)
            action();
    }
    // For example, with a 30 ms timer, advance(50ms) from 0 runs it with now at 30 and then sets
    // now to 50.
    m_state->now = target;
}

std::chrono::milliseconds ManualTimers::now() const
{
    return m_state->now;
}

int ManualTimers::activeCount() const
{
    return int(std::count_if(m_state->timers.cbegin(), m_state->timers.cend(),
                             [](const State::Timer *timer) { return timer->active; }));
}
