#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// Runs asynchronous jobs one at a time, in the order they were queued, each
// begun from the event loop of the queue's thread: a job never sees another
// job's half-done work on the same recorders.
class AlignmentQueue : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<QCoro::Task<>()>;

    using QObject::QObject;
    // Jobs still waiting for their turn end without running (their frames
    // are freed); a job already running goes on to its end.
    ~AlignmentQueue() override;

    // Ends once `job` has run, after every job queued before it, or without
    // running it when the queue goes first.
    QCoro::Task<> run(Job job);
    // Jobs queued and not yet ended.
    int pending() const noexcept { return int(m_nextTicket - m_serving); }

private:
    struct Turn;
    void scheduleTurn();
    // Resumes every waiting job; each sees whether its turn came.
    void wakeWaiting();

    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    quint64 m_called = ~quint64(0);
    // Shared with every waiting job, which may outlive the queue.
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    // Jobs waiting for their turn. Held here rather than behind a queued
    // signal, whose delivery dies with the queue and would leave them waiting.
    std::vector<std::coroutine_handle<>> m_waiting;
};
