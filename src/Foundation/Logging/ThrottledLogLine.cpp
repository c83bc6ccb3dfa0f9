/*
 * Throttles one repeated log message. The first write() logs at once and starts a one-shot timer,
 * and any writes during the interval are only counted. When the timer fires, a summary with the
 * count is logged and the timer is restarted. Every line uses the location of the most recent
 * write().
 */
#include "Foundation/Logging/ThrottledLogLine.h"

#include "Foundation/System/QtOneShotTimer.h"

using namespace Qt::StringLiterals;

ThrottledLogLine::ThrottledLogLine(Logger::Level level, Logger::Category category, QString message,
                                   std::chrono::milliseconds interval, OneShotTimerFactory timers)
    : m_level(level)
    , m_category(category)
    , m_message(std::move(message))
    , m_interval(interval)
    , m_timer((timers ? timers : QtOneShotTimer::factory())())
{
}

ThrottledLogLine::~ThrottledLogLine() = default;

void ThrottledLogLine::write(std::source_location where)
{
    m_where = where;
    if (m_timer->isActive()) {
        ++m_repeats;
        return;
    }
    emitLine(m_message);
    m_timer->start(m_interval, [this] { endInterval(); });
}

void ThrottledLogLine::endInterval()
{
    // A quiet interval ends the throttling: no timer is restarted, so the next write() logs at
    // once.
    if (m_repeats == 0)
        return;
    const QString times = m_repeats == 1 ? u"once"_s : QString::number(m_repeats) + u" times"_s;
    emitLine(m_message + u" ("_s + times + u" in the last "_s + intervalText() + u")"_s);
    m_repeats = 0;
    // Repeats go on being counted until an interval passes without any.
    m_timer->start(m_interval, [this] { endInterval(); });
}

void ThrottledLogLine::emitLine(const QString &text) const
{
    Logger &logger = Logger::shared();
    if (logger.isEnabled(m_level))
        logger.write(m_level, text, m_category, m_where.file_name(), m_where.function_name(), int(m_where.line()));
}

QString ThrottledLogLine::intervalText() const
{
    const auto count = m_interval.count();
    // For example, 2000 ms reads "2 s" and 1500 ms reads "1500 ms", giving "msg (3 times in the
    // last 2 s)".
    if (count % 1000 == 0)
        return QString::number(count / 1000) + u" s"_s;
    return QString::number(count) + u" ms"_s;
}
