/*
 * Runs a worker thread, started in the constructor, that takes blocks off a deque under the mutex
 * and calls the handler with the lock released, so a push only waits for the short queue update,
 * never for the handler.
 */
#include "Platform/Audio/SerialBlockQueue.h"

SerialBlockQueue::SerialBlockQueue(Handler handler)
    : m_handler(std::move(handler))
    , m_thread([this] { run(); })
{
}

SerialBlockQueue::~SerialBlockQueue()
{
    finish();
}

void SerialBlockQueue::push(AudioBlock block)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void SerialBlockQueue::finish()
{
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialBlockQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_finishing || !m_blocks.empty(); });
        // Finishing with blocks still queued keeps draining them; only an empty queue ends the
        // thread.
        if (m_blocks.empty())
            return; // finishing, and all handed over
        const AudioBlock block = std::move(m_blocks.front());
        m_blocks.pop_front();
        lock.unlock();
        if (m_handler)
            m_handler(block);
        lock.lock();
    }
}
