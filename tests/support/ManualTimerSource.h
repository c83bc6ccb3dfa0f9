/*
 * Keeps each scheduled call as an entry shared by the source's list and the caller's Handle.
 * Destroying a Handle only flags its entry as cancelled, and cancelled entries are dropped before
 * each lookup. advance() repeatedly takes the earliest due entry, moves the clock to its due time
 * and runs it. As a result, a call scheduled from inside another with a short enough delay still
 * runs within the same advance.
 */
#pragma once

#include "Utilities/Timing/TimerSource.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// A TimerSource whose clock moves only when the test says so: advance()
// runs every call that falls due, in time order, each at its own moment.
class ManualTimerSource final : public TimerSource
{
public:
    std::unique_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        // The order number breaks ties, so calls due at the same moment run in the order they were
        // scheduled.
        auto entry = std::make_shared<Entry>(Entry{m_now + delay, m_nextOrder++, std::move(work), false});
        m_entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    void advance(std::chrono::milliseconds by)
    {
        const std::chrono::milliseconds until = m_now + by;
        for (;;) {
            std::erase_if(m_entries, [](const std::shared_ptr<Entry> &entry) { return entry->cancelled; });
            auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
                return a->due != b->due ? a->due < b->due : a->order < b->order;
            });
            if (next == m_entries.end() || (*next)->due > until)
                break;
            // The entry is held here, so erasing it from the list does not free it before it runs.
            const std::shared_ptr<Entry> entry = *next;
            m_entries.erase(next);
            m_now = entry->due;
            // Flagged before running, so an entry that has run is never picked again and its
            // Handle's later cancel does nothing.
            entry->cancelled = true;
            const std::function<void()> work = entry->work;
            work();
        }
        // The clock ends exactly at `until`. For example, advance(100ms) from 0 with a call due at
        // 40 runs that call with now at 40, then leaves now at 100.
        m_now = until;
    }

    // Calls still waiting.
    int pendingCount()
    {
        std::erase_if(m_entries, [](const std::shared_ptr<Entry> &entry) { return entry->cancelled; });
        return int(m_entries.size());
    }

    std::chrono::milliseconds now() const { return m_now; }

private:
    struct Entry
    {
        std::chrono::milliseconds due;
        long long order;
        std::function<void()> work;
        bool cancelled;
    };

    class Handle final : public ScheduledCall
    {
    public:
        explicit Handle(std::shared_ptr<Entry> entry) : m_entry(std::move(entry)) {}
        ~Handle() override { m_entry->cancelled = true; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    std::chrono::milliseconds m_now{0};
    long long m_nextOrder = 0;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
