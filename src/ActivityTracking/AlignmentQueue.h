#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>

// Runs asynchronous jobs one at a time, in the order they were queued, each
// begun from the event loop of the queue's thread: a job never sees another
// job's half-done work on the same recorders.
class AlignmentQueue : public QObject
{
    Q_OBJECT

public:
    using Job = std::function<QCoro::Task<>()>;

    using QObject::QObject;

    // Ends once `job` has run, after every job queued before it.
    QCoro::Task<> run(Job job);
    // Jobs queued and not yet ended.
    int pending() const noexcept { return int(m_nextTicket - m_serving); }

Q_SIGNALS:
    void turn();

private:
    void scheduleTurn();

    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
    quint64 m_called = ~quint64(0);
};
