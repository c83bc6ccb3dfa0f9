/*
 * Runs queued jobs one at a time by ticket: run takes the next ticket and suspends in m_waiting,
 * and each turn, queued on the event loop, sets m_called to the ticket being served and wakes
 * every waiter, so only the matching job runs while the others suspend again.
 */
#include "ActivityTracking/AlignmentQueue.h"

#include "Foundation/Errors/KestrinError.h"
#include "Foundation/Logging/Logger.h"

#include <utility>

struct AlignmentQueue::Turn
{
    AlignmentQueue *queue;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) { queue->m_waiting.push_back(waiting); }
    void await_resume() const noexcept {}
};

AlignmentQueue::~AlignmentQueue()
{
    // A turn that never comes would keep each waiting frame for good.
    *m_closed = true;
    wakeWaiting();
}

void AlignmentQueue::wakeWaiting()
{
    // Swapped out before resuming, so waiters that suspend again go into a fresh list rather than
    // the one being walked.
    for (std::coroutine_handle<> waiting : std::exchange(m_waiting, {}))
        waiting.resume();
}

QCoro::Task<> AlignmentQueue::run(Job job)
{
    const std::shared_ptr<const bool> closed = m_closed;
    const quint64 ticket = m_nextTicket++;
    // For example, with serving and next both at 2, this job takes ticket 2 and schedules its own
    // turn; a job queued meanwhile takes 3 and gets its turn only when ticket 2 ends.
    if (ticket == m_serving)
        scheduleTurn();
    do {
        co_await Turn{this};
        if (*closed)
            co_return;
    } while (m_called != ticket);
    try {
        auto task = job();
        co_await std::move(task);
    } catch (const KestrinError &error) {
        KLOG_ERROR(Activity, QStringLiteral("Activity alignment failed: ") + error.description());
    }
    if (*closed)
        co_return;
    ++m_serving;
    if (m_serving != m_nextTicket)
        scheduleTurn();
}

void AlignmentQueue::scheduleTurn()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_called = m_serving;
            wakeWaiting();
        },
        Qt::QueuedConnection);
}
