#pragma once

#include "Platform/Audio/AudioBlock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Hands audio blocks to one handler on a thread of its own, in the order
// they came, one at a time. The sound server's thread only queues, so a
// slow consumer never holds it up.
class SerialBlockQueue
{
public:
    using Handler = std::function<void(const AudioBlock &block)>;

    explicit SerialBlockQueue(Handler handler);
    ~SerialBlockQueue();
    SerialBlockQueue(const SerialBlockQueue &) = delete;
    SerialBlockQueue &operator=(const SerialBlockQueue &) = delete;

    // From any thread; dropped once `finish()` was called.
    void push(AudioBlock block);
    // Hands over what is queued, then ends the thread: the handler is not
    // called after it returns. Never call it from the handler.
    void finish();

private:
    void run();

    const Handler m_handler;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<AudioBlock> m_blocks;
    bool m_finishing = false;
    // Last, so it starts once the rest is made.
    std::thread m_thread;
};
