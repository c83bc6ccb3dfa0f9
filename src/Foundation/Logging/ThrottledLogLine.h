#pragma once

#include "Foundation/Logging/Logger.h"
#include "Foundation/System/OneShotTimer.h"

#include <QString>

#include <chrono>
#include <memory>
#include <source_location>

// A log line that a peer can make us write in floods (refused connections,
// refused requests). The first occurrence is written at once; the ones that
// follow within the interval are only counted, and written as one line with
// their number when the interval ends: "<message> (N times in the last 10 s)".
// An interval without repeats ends quietly, and the next occurrence is
// written at once again. Used on one thread.
class ThrottledLogLine
{
public:
    ThrottledLogLine(Logger::Level level, Logger::Category category, QString message,
                     std::chrono::milliseconds interval = std::chrono::seconds(10), OneShotTimerFactory timers = {});
    ~ThrottledLogLine();
    ThrottledLogLine(const ThrottledLogLine &) = delete;
    ThrottledLogLine &operator=(const ThrottledLogLine &) = delete;

    // One more occurrence.
    void write(std::source_location where = std::source_location::current());

    // Occurrences counted and not yet written.
    int pendingRepeats() const { return m_repeats; }

private:
    void emitLine(const QString &text) const;
    void endInterval();
    QString intervalText() const;

    Logger::Level m_level;
    Logger::Category m_category;
    QString m_message;
    std::chrono::milliseconds m_interval;
    std::unique_ptr<OneShotTimer> m_timer;
    int m_repeats = 0;
    // Where the counted occurrences come from; their line names it.
    std::source_location m_where;
};
