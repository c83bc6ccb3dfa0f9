#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

// What one reading of another app's tree may spend. The app decides how many
// children it claims, how deep its tree goes, how long its texts are and how
// slowly it answers, so each of these is bounded here: elements made, levels
// below the window, characters read, and time. Once the time is up, or the
// reader is told to stop, the rest of the tree reads as empty; once the
// elements are spent, no more are listed. Inline: the accessibility module
// uses it too.
class ReadingBudget
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Limits
    {
        // A large web page has a few thousand elements.
        qsizetype nodes = 10'000;
        // Levels below the window; real apps stay within a few dozen.
        int depth = 256;
        // All texts of a reading together (8 MiB), and one text alone.
        qsizetype characters = qsizetype(4) << 20;
        qsizetype charactersPerText = qsizetype(1) << 20;
        std::chrono::milliseconds time{5000};
    };

    ReadingBudget(const Limits &limits, const std::atomic_bool &stopping,
                  Clock clock = &std::chrono::steady_clock::now)
        : m_limits(limits)
        , m_stopping(stopping)
        , m_clock(std::move(clock))
        , m_deadline(m_clock() + limits.time)
        , m_nodesLeft(limits.nodes)
        , m_charactersLeft(limits.characters)
    {
    }

    ReadingBudget(const ReadingBudget &) = delete;
    ReadingBudget &operator=(const ReadingBudget &) = delete;

    const Limits &limits() const { return m_limits; }

    // Told to stop, or out of time: nothing more is read. Out of elements,
    // those made may still be read.
    bool isOver() const { return m_stopping || m_clock() >= m_deadline; }

    // Of `wanted` elements, how many may still be made; taken.
    qsizetype takeNodes(qsizetype wanted)
    {
        if (isOver())
            return 0;
        const qsizetype granted = std::clamp<qsizetype>(wanted, 0, m_nodesLeft);
        m_nodesLeft -= granted;
        return granted;
    }

    // How many characters of a text may be read now (none once over).
    qsizetype charactersAllowed() const
    {
        return isOver() ? 0 : std::min(m_charactersLeft, m_limits.charactersPerText);
    }
    // Counts a text read against the whole reading's characters.
    void spendCharacters(qsizetype read) { m_charactersLeft -= std::clamp<qsizetype>(read, 0, m_charactersLeft); }

    qsizetype nodesLeft() const { return m_nodesLeft; }
    qsizetype charactersLeft() const { return m_charactersLeft; }

private:
    const Limits m_limits;
    const std::atomic_bool &m_stopping;
    const Clock m_clock;
    const std::chrono::steady_clock::time_point m_deadline;
    qsizetype m_nodesLeft;
    qsizetype m_charactersLeft;
};
